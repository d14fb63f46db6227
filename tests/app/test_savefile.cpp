// Saving a file as editors do: what a target may be, links followed, an old file replaced only
// by a complete new one, the reason when not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/savefile.h"
#include "childprocess.h"

namespace brixola::test {
namespace {

namespace fs = std::filesystem;
using brixola::e2e::TempDir;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SaveFile, WritesWhereItMayAndSaysWhyWhereNot) {
  struct Row {
    const char* name;
    std::string (*make)(const std::string& dir);  // the path to give
    const char* why;                              // nullptr: saved
    const char* file;                             // the file that then holds the content
  } rows[] = {
      {"a new file", [](const std::string& d) { return d + "/new.xml"; }, nullptr, "new.xml"},
      {"an earlier file",
       [](const std::string& d) {
         std::ofstream(d + "/old.xml") << "earlier report, longer than the new one";
         ::chmod((d + "/old.xml").c_str(), 0640);
         return d + "/old.xml";
       },
       nullptr, "old.xml"},
      {"a symbolic link",
       [](const std::string& d) {
         std::ofstream(d + "/target.xml") << "earlier";
         ::symlink("target.xml", (d + "/link.xml").c_str());
         return d + "/link.xml";
       },
       nullptr, "target.xml"},
      {"a dangling symbolic link",
       [](const std::string& d) {
         ::symlink("later.xml", (d + "/dangling.xml").c_str());
         return d + "/dangling.xml";
       },
       nullptr, "later.xml"},
      {"a FIFO",
       [](const std::string& d) {
         ::mkfifo((d + "/fifo").c_str(), 0644);
         return d + "/fifo";
       },
       "ist ein FIFO, keine gewöhnliche Datei - wird nicht ersetzt", nullptr},
      {"a folder", [](const std::string& d) { return d; }, "ist ein Ordner", nullptr},
      {"a missing folder", [](const std::string& d) { return d + "/no/such/r.xml"; },
       "kann keine Datei angelegt werden (No such file or directory)", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string path = row.make(dir.path());
    const bool existed = fs::exists(fs::symlink_status(path));
    const auto type = fs::symlink_status(path).type();
    std::string why;
    EXPECT_EQ(CheckSaveTarget(path, why), row.why == nullptr) << why;
    const bool saved = SaveFile(path, "<new/>", why);
    if (row.why == nullptr) {
      ASSERT_TRUE(saved) << why;
      EXPECT_EQ(Read(dir.path() + "/" + row.file), "<new/>");
    } else {
      EXPECT_FALSE(saved);
      EXPECT_NE(why.find(row.why), std::string::npos) << why;
    }
    // The path stays what it was (a link a link, a FIFO a FIFO), and nothing is left beside it.
    if (existed) {
      EXPECT_EQ(fs::symlink_status(path).type(), type);
    }
    if (fs::is_directory(dir.path())) {
      for (const auto& e : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(e.path().string().ends_with(".tmp")) << e.path();
      }
    }
  }
}

TEST(SaveFile, KeepsThePermissionsOfTheFileItReplaces) {
  TempDir dir;
  const std::string path = dir.path() + "/r.xml";
  std::ofstream(path) << "earlier";
  ::chmod(path.c_str(), 0640);
  std::string why;
  ASSERT_TRUE(SaveFile(path, "new", why)) << why;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Read(path), "new");
}

}  // namespace
}  // namespace brixola::test
