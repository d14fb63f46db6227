// The trace file: non-blocking writes of whole lines, lost lines counted, rotation.
#include "tracefile.h"

#include <cstdio>

#include "app/savefile.h"
#include "console.h"
#include "monitor/jsonlines.h"

namespace brixola {

std::size_t TraceFile::CountLines(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += c == '\n' ? 1 : 0;
  return n;
}

TraceFile::~TraceFile() {
  Flush();
  Close();
}

bool TraceFile::Open(const std::string& path, std::string& why) {
  path_ = path;
  // A symbolic link is followed: the file it names is written and rotated, the link stays.
  target_ = path == "-" ? path : FollowLinks(path);
  if (path == "-") {
    toStdout_ = true;
    return true;
  }
  if (!OpenFile(why)) {
    path_.clear();
    return false;
  }
  return true;
}

void TraceFile::Trouble(const std::string& what) {
  if (troubled_) return;
  troubled_ = true;
  if (reporter_) reporter_("Trace " + path_ + ": " + what);
}

void TraceFile::Write(const brixola::monitor::Frame& frame) {
  if (!on_ || !IsOpen()) return;
  lastT_ = frame.t;
  buffer_ += brixola::monitor::JsonLine(frame);
  buffer_ += '\n';
  if (buffer_.size() >= kFlushAt) Flush();
}

void TraceFile::Flush() {
  if (toStdout_) {
    // Line by line through the front end's stdout, which never blocks and never mixes lines.
    std::string_view rest(buffer_);
    for (std::size_t nl; (nl = rest.find('\n')) != std::string_view::npos;) {
      PrintOut(rest.substr(0, nl));
      rest.remove_prefix(nl + 1);
    }
    buffer_.clear();
    return;
  }
  if (buffer_.empty() && partial_.empty()) return;
  CheckDeleted();
  if (fd_ < 0) {
    std::string why;
    if (!OpenFile(why)) {
      Trouble("nicht zu öffnen: " + why + " - Zeilen werden verworfen");
      lost_ += CountLines(buffer_);
      buffer_.clear();
      return;
    }
  }
  if (!partial_.empty()) {
    std::string rest;
    rest.swap(partial_);
    if (!WriteChunk(rest)) {
      if (partial_.empty() && fd_ >= 0 && !regular_) partial_ = rest;  // nothing of it went
      lost_ += CountLines(buffer_);
      buffer_.clear();
      return;
    }
  }
  std::string chunk;
  if (lost_ > 0) {
    brixola::monitor::Frame row;
    row.t = lastT_;
    row.dir = brixola::monitor::Dir::Event;
    row.kind = brixola::monitor::FrameKind::Control;
    row.error = true;
    row.text = std::to_string(lost_) + (lost_ == 1 ? " Zeile" : " Zeilen") + " nicht geschrieben";
    chunk = brixola::monitor::JsonLine(row) + '\n';
  }
  // The lines go out in pieces that fit the size bound, cut on line boundaries: a file is
  // rotated before the line that would take it beyond the bound, so that no file grows larger
  // than the bound (but for one holding a single line longer than the bound, alone).
  const bool withRow = !chunk.empty();
  chunk += buffer_;
  buffer_.clear();
  std::size_t pos = 0;
  auto lose = [&] {
    // The row of earlier losses may have gone out before the trouble: then only what followed
    // it is lost now.
    const bool rowWritten = withRow && (pos > 0 || taken_ > 0);
    const std::size_t notWritten = CountLines(std::string_view(chunk).substr(pos)) - taken_;
    lost_ = (rowWritten ? 0 : lost_) + notWritten - (withRow && !rowWritten ? 1 : 0);
  };
  while (pos < chunk.size()) {
    std::size_t len = chunk.size() - pos;
    if (regular_ && maxBytes_ > 0) {
      const uint64_t room = size_ < maxBytes_ ? maxBytes_ - size_ : 0;
      if (len > room) {
        std::size_t fit = 0;
        if (room > 0) {
          const std::size_t nl = chunk.rfind('\n', pos + static_cast<std::size_t>(room) - 1);
          if (nl != std::string::npos && nl >= pos) fit = nl + 1 - pos;
        }
        if (fit == 0 && size_ > 0) {
          Rotate();
          if (fd_ < 0) {
            taken_ = 0;
            lose();
            return;
          }
          continue;
        }
        if (fit == 0) fit = chunk.find('\n', pos) + 1 - pos;  // a line beyond the bound, alone
        len = fit;
      }
    }
    if (!WriteChunk(chunk.substr(pos, len))) {
      lose();
      return;
    }
    pos += len;
  }
  lost_ = 0;
  troubled_ = false;
}

}  // namespace brixola
