// Cutting standard input into lines: every chunking of a stream gives the same lines, the framing
// rules (CRLF, blank lines, byte-order mark, malformed UTF-8), the line-length bound, and reads
// over a real pipe that stop when the caller stops asking or a stop descriptor becomes readable.
#include "host/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace quillon {
namespace {

using Lines = std::vector<std::string>;

// Feeds `input` in pieces of `chunk` bytes and collects every line, with "<overlong>" for drops.
Lines split(std::string_view input, std::size_t chunk) {
  LineSplitter splitter;
  Lines out;
  for (std::size_t pos = 0; pos < input.size(); pos += chunk) {
    splitter.feed(input.substr(pos, chunk));
    for (;;) {
      auto item = splitter.next();
      if (item.kind == LineSplitter::Item::NeedMore) break;
      out.push_back(item.kind == LineSplitter::Item::Line ? item.text : "<overlong>");
    }
  }
  return out;
}

TEST(LineSplitter, FramingRules) {
  struct Case {
    std::string input;
    Lines lines;
  };
  const std::string FFFD = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"\n\n \n\t\r\n a \n", {"a"}},
      {"a\nfragment", {"a"}},                    // no line feed: never a line
      {"\xEF\xBB\xBF{}\n", {"\xEF\xBB\xBF{}"}},  // the byte-order mark is not white space
      {"{\"c\": \"M\xFFQ\"}\n", {"{\"c\": \"M" + FFFD + "Q\"}"}},
      {"\xC2\xA0x\xE2\x80\xA8\n", {"x"}},  // Unicode white space is trimmed
      {"a\rb\n", {"a\rb"}},                // a lone carriage return inside stays
      {"\xE2\x80\n\x80\n", {FFFD, FFFD}},  // a line feed cuts a sequence short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split(c.input, c.input.size()), c.lines) << c.input;
  }
}

TEST(LineSplitter, EveryChunkingGivesTheSameLines) {
  const std::string input =
      "{\"contract\": \"MNQ\", \"position\": 1}\r\n\n  \xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80 \n"
      "\xEF\xBB\xBFx\r\n{\"type\": \"shutdown\"}\ntrailing";
  const Lines expected = split(input, input.size());
  ASSERT_EQ(expected.size(), 4u);
  for (std::size_t chunk = 1; chunk <= input.size(); ++chunk) {
    EXPECT_EQ(split(input, chunk), expected) << "chunk " << chunk;
  }
}

TEST(LineSplitter, OverlongLinesAreDroppedOnceAndReadingGoesOn) {
  const std::string max_line(MAX_LINE_BYTES, 'x');
  const std::string too_long(MAX_LINE_BYTES + 1, 'y');
  const std::string input =
      "a\n" + too_long + "\nb\n" + max_line + "\n" + too_long + too_long + "\nc\n";
  const Lines expected = {"a", "<overlong>", "b", max_line, "<overlong>", "c"};
  EXPECT_EQ(split(input, input.size()), expected);
  EXPECT_EQ(split(input, READ_CHUNK), expected);
  EXPECT_EQ(split(input, 1000003), expected);
}

TEST(LineSplitter, AnEndlessLineIsReportedOnce) {
  // 8 MiB of one line in read-sized pieces: one report, and the next line still comes through.
  LineSplitter splitter;
  const std::string chunk(READ_CHUNK, 'z');
  int overlong = 0;
  for (int i = 0; i < 2048; ++i) {
    splitter.feed(chunk);
    for (auto item = splitter.next(); item.kind != LineSplitter::Item::NeedMore;
         item = splitter.next()) {
      ASSERT_EQ(item.kind, LineSplitter::Item::Overlong);
      ++overlong;
    }
  }
  splitter.feed("\nok\n");
  auto item = splitter.next();
  EXPECT_EQ(item.kind, LineSplitter::Item::Line);
  EXPECT_EQ(item.text, "ok");
  EXPECT_EQ(overlong, 1);
}

TEST(StdinLines, StopsReadingWhenTheCallerStops) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The first write fills exactly one read; the second must still be in the pipe afterwards.
  std::string first = "{\"type\": \"shutdown\"}\nnext\n";
  first.insert(first.size() - 1, READ_CHUNK - first.size(), ' ');
  ASSERT_EQ(first.size(), READ_CHUNK);
  ASSERT_EQ(::write(fds[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  ASSERT_EQ(::write(fds[1], "later\n", 6), 6);

  StdinLines lines(fds[0], [] {});
  EXPECT_EQ(lines.next(), "{\"type\": \"shutdown\"}");
  EXPECT_EQ(lines.next(), "next");  // already read with the first chunk

  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  char buf[64];
  EXPECT_EQ(::read(fds[0], buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf, 6), "later\n");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(StdinLines, EndOfInputDropsTheFragment) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "a\nfrag", 6), 6);
  ::close(fds[1]);
  int overlong = 0;
  StdinLines lines(fds[0], [&] { ++overlong; });
  EXPECT_EQ(lines.next(), "a");
  EXPECT_EQ(lines.next(), std::nullopt);
  EXPECT_EQ(lines.next(), std::nullopt);  // stays ended
  EXPECT_EQ(overlong, 0);
  ::close(fds[0]);
}

// What waits now, without blocking: lines already read, then what the pipe holds; a dropped
// over-long line is an empty text in its place (on_overlong is not told); then nothing, until more
// arrives; then the end.
TEST(StdinLines, NextWaitingGivesWhatHasArrivedAndNeverWaits) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string input = "a\n" + std::string(MAX_LINE_BYTES + 1, 'x') + "\nb\n";
  std::thread writer([&] {
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  });
  int overlong = 0;
  StdinLines lines(fds[0], [&] { ++overlong; });
  EXPECT_EQ(lines.next(), "a");
  std::optional<std::string> dropped;
  while (!(dropped = lines.next_waiting())) {  // the writer may not be through yet
    std::this_thread::yield();
  }
  EXPECT_EQ(dropped, "");
  writer.join();
  EXPECT_EQ(lines.next_waiting(), "b");
  EXPECT_EQ(lines.next_waiting(), std::nullopt);  // nothing waits: it returns at once
  EXPECT_EQ(overlong, 0);
  ASSERT_EQ(::write(fds[1], "c\n", 2), 2);
  ::close(fds[1]);
  EXPECT_EQ(lines.next_waiting(), "c");
  EXPECT_EQ(lines.next_waiting(), std::nullopt);
  EXPECT_EQ(lines.next(), std::nullopt);
  ::close(fds[0]);
}

// The stop descriptor (the termination signals' signalfd in the bridge) ends the input before any
// further line, whether that line is already read or the reader is waiting for one.
TEST(StdinLines, AReadableStopDescriptorEndsTheInputBeforeTheNextLine) {
  int in[2], stop[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(stop), 0);
  ASSERT_EQ(::write(in[1], "a\nb\n", 4), 4);
  StdinLines lines(
      in[0], [] {}, stop[0]);
  EXPECT_EQ(lines.next(), "a");
  ASSERT_EQ(::write(stop[1], "x", 1), 1);
  EXPECT_EQ(lines.next(), std::nullopt);  // "b" was read with "a", and is not handed out
  EXPECT_TRUE(lines.stopped());
  EXPECT_EQ(lines.next(), std::nullopt);

  // Waiting for input: the stop wakes the reader.
  char x;
  ASSERT_EQ(::read(stop[0], &x, 1), 1);
  StdinLines waiting(
      in[0], [] {}, stop[0]);
  std::thread stopper([&] { EXPECT_EQ(::write(stop[1], "x", 1), 1); });
  EXPECT_EQ(waiting.next(), std::nullopt);
  EXPECT_TRUE(waiting.stopped());
  stopper.join();

  // Without a stop, input that ends is not a stop.
  ::close(in[1]);
  StdinLines ended(in[0], [] {});
  EXPECT_EQ(ended.next(), std::nullopt);
  EXPECT_FALSE(ended.stopped());
  for (int fd : {in[0], stop[0], stop[1]}) ::close(fd);
}

TEST(StdinLines, FailedReadEndsTheInput) {
  StdinLines lines(-1, [] {});  // EBADF
  EXPECT_EQ(lines.next(), std::nullopt);
}

}  // namespace
}  // namespace quillon
