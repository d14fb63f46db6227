# The package's changelog, /usr/share/doc/brixola/changelog.gz. The package's version has no
# Debian revision, so Debian's tools read this file as the package's own changelog: it starts
# with one entry in Debian's format for the packaged version, followed by "Old Changelog:" and
# CHANGELOG.md as it stands (Debian's tools read nothing after that line).

# The weekday of a date ("Mon" ... "Sun"), by Zeller's congruence.
function(brixola_weekday year month day out)
  if(month LESS 3)
    math(EXPR month "${month} + 12")
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR k "${year} % 100")
  math(EXPR j "${year} / 100")
  math(EXPR h "(${day} + (13 * (${month} + 1)) / 5 + ${k} + ${k} / 4 + ${j} / 4 + 5 * ${j}) % 7")
  set(names Sat Sun Mon Tue Wed Thu Fri)
  list(GET names ${h} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Writes `output` (uncompressed) from the Markdown changelog `markdown` for `package` in
# `version`, signed by `contact`. The entry's date is that of the "## VERSION - YYYY-MM-DD"
# heading of the version; without one, the time of the build (SOURCE_DATE_EPOCH when set).
function(brixola_debian_changelog markdown output package version contact)
  file(READ ${markdown} text)
  string(REGEX MATCH "\n## ${version} - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])" found
               "\n${text}")
  if(found)
    set(year ${CMAKE_MATCH_1})
    set(dayText ${CMAKE_MATCH_3})
    math(EXPR month "1${CMAKE_MATCH_2} - 100")  # "08" is no octal number
    math(EXPR day "1${CMAKE_MATCH_3} - 100")
    brixola_weekday(${year} ${month} ${day} weekday)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    math(EXPR index "${month} - 1")
    list(GET months ${index} monthName)
    set(date "${weekday}, ${dayText} ${monthName} ${year} 00:00:00 +0000")
  else()
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  endif()
  file(WRITE ${output}
       "${package} (${version}) unstable; urgency=medium\n\n"
       "  * ${package} ${version}; the project's changelog follows.\n\n"
       " -- ${contact}  ${date}\n\n"
       "Old Changelog:\n\n"
       "${text}")
endfunction()
