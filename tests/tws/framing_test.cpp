// The receive side as a byte stream: every split of a valid stream into two reads delivers the
// same events as one read; every truncation delivers exactly the whole messages before the cut and
// waits for more; broken framing is reported with a clear text and ends the stream, a message
// that does not decode is skipped with one diagnostic, and nothing of either is delivered; a
// callback that throws costs only its own message.
#include <gtest/gtest.h>

#include <stdexcept>

#include "event_recorder.h"
#include "response_vectors.h"
#include "tws/frame_reader.h"
#include "tws/message_decoder.h"
#include "tws/stream_decoder.h"

namespace quillon::tws {
namespace {

using namespace testing;

// A stream with the long message (an open order with two conditions) between short ones.
std::vector<std::string> sampleFrames() {
  std::vector<std::string> frames;
  for (const auto& c : responseCases(193)) {
    if (c.name == "next_valid_id" || c.name == "open_order_two_conditions" ||
        c.name == "tick_price_last" || c.name == "error_advanced_reject_json" ||
        c.name == "unknown_message_skipped" || c.name == "exec_details_req_7001") {
      frames.insert(frames.end(), c.frames.begin(), c.frames.end());
    }
  }
  return frames;
}

std::vector<json::Value> decodeWhole(const std::string& bytes) {
  EventRecorder rec;
  StreamDecoder d(rec);
  d.setServerVersion(193);
  EXPECT_TRUE(d.feed(bytes));
  return rec.events();
}

TEST(Framing, EverySplitIntoTwoReadsGivesTheSameEvents) {
  std::string bytes = joined(sampleFrames());
  std::vector<json::Value> whole = decodeWhole(bytes);
  ASSERT_EQ(whole.size(), 6u);  // tickPrice raises tickSize too; the unknown id raises nothing
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    EventRecorder rec;
    StreamDecoder d(rec);
    d.setServerVersion(193);
    ASSERT_TRUE(d.feed(std::string_view(bytes).substr(0, cut)));
    ASSERT_TRUE(d.feed(std::string_view(bytes).substr(cut)));
    ASSERT_EQ(rec.events(), whole) << "split at " << cut;
  }
}

TEST(Framing, EveryTruncationDeliversTheWholeMessagesBeforeIt) {
  std::vector<std::string> frames = sampleFrames();
  std::string bytes = joined(frames);
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    std::size_t complete = 0, wholeFrames = 0;
    while (wholeFrames < frames.size() && complete + frames[wholeFrames].size() <= cut) {
      complete += frames[wholeFrames++].size();
    }
    EventRecorder rec;
    StreamDecoder d(rec);
    d.setServerVersion(193);
    ASSERT_TRUE(d.feed(std::string_view(bytes).substr(0, cut)));
    ASSERT_EQ(d.buffered(), cut - complete);
    std::vector<std::string> before(frames.begin(),
                                    frames.begin() + static_cast<long>(wholeFrames));
    ASSERT_EQ(rec.events(), decodeWhole(joined(before))) << "cut at " << cut;
  }
}

// Every message of the vectors cut short by whole fields, re-framed: undecodable, nothing
// delivered.
TEST(Framing, EveryMessageEndingEarlyIsReportedAndDeliversNothing) {
  for (int version : {176, 193}) {
    for (const auto& c : responseCases(version)) {
      if (c.name == "unknown_message_skipped") continue;
      for (const auto& frame : c.frames) {
        std::vector<std::string> fields = splitFrames(frame).at(0);
        for (std::size_t keep = 1; keep < fields.size(); ++keep) {
          std::vector<std::string> cut(fields.begin(), fields.begin() + static_cast<long>(keep));
          EventRecorder rec;
          std::string payload = frameOf(cut).substr(4);
          DecodeResult r = decodeMessage(payload, version, rec);
          ASSERT_EQ(r.status, DecodeStatus::Undecodable) << c.name << " keeping " << keep;
          ASSERT_TRUE(rec.events().empty()) << c.name << " keeping " << keep;
        }
      }
    }
  }
}

struct BrokenCase {
  const char* name;
  std::string bytes;
  int code;
  const char* problem;
};

TEST(Framing, BrokenFramingEndsTheStreamWithAClearText) {
  std::string overLimit("\x01\x00\x00\x00", 4);
  std::string noTerminator = std::string(
      "\0\0\0\x03"
      "9\0"
      "1",
      7);
  std::string empty("\0\0\0\0", 4);
  std::vector<BrokenCase> cases = {
      {"over the size limit", overLimit, 507,
       "Bad message length: frame length over the 16 MiB limit"},
      {"empty frame", empty, 507, "Bad message length: empty frame"},
      {"no terminator", noTerminator, 507,
       "Bad message length: frame does not end with a field terminator"},
  };
  for (const auto& c : cases) {
    EventRecorder rec;
    StreamDecoder d(rec);
    d.setServerVersion(193);
    EXPECT_FALSE(d.feed(c.bytes + frameOf({"9", "1", "41"}))) << c.name;
    EXPECT_EQ(d.problemCode(), c.code) << c.name;
    EXPECT_EQ(d.problem(), c.problem) << c.name;
    EXPECT_TRUE(rec.events().empty()) << c.name;
    EXPECT_FALSE(d.feed(frameOf({"9", "1", "42"}))) << c.name << ": corruption is sticky";
  }
}

// A message whose frame is intact but whose content does not decode is skipped with one
// diagnostic naming the message id and the field; the message after it is delivered.
TEST(Framing, AMessageThatDoesNotDecodeIsSkippedWithOneDiagnostic) {
  std::vector<BrokenCase> cases = {
      {"id not a number", frameOf({"x9", "1", "41"}), 505,
       "message id: field 0 is not a number: 'x9'"},
      {"price not a number", frameOf({"1", "6", "100", "4", "21050,25", "3", "0"}), 505,
       "id 1 (TICK_PRICE), field 4 is not a number: '21050,25'"},
      {"whole number with a fraction", frameOf({"2", "6", "100.5", "5", "3"}), 505,
       "id 2 (TICK_SIZE), field 2 is not a number: '100.5'"},
      {"whole number out of range", frameOf({"9", "1", "99999999999"}), 505,
       "id 9 (NEXT_VALID_ID), field 2 is not a number: '99999999999'"},
      {"ends early", frameOf({"9", "1"}), 505,
       "id 9 (NEXT_VALID_ID), message ends early at field 2"},
      {"condition type unknown",
       [] {
         auto fields = splitFrames(responseCases(193)[22].frames[0]).at(0);
         for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
           if (fields[i] == "3" && fields[i + 1] == "a") fields[i] = "2";
         }
         return frameOf(fields);
       }(),
       505, "id 5 (OPEN_ORDER), unknown order condition type 2"},
  };
  for (const auto& c : cases) {
    EventRecorder rec;
    StreamDecoder d(rec);
    d.setServerVersion(193);
    EXPECT_TRUE(d.feed(c.bytes + frameOf({"9", "1", "41"}))) << c.name;
    EXPECT_FALSE(d.corrupt()) << c.name;
    const std::vector<json::Value> events = rec.events();
    ASSERT_EQ(events.size(), 2u) << c.name;
    EXPECT_EQ(json::write(events[0]),
              json::write(json::Object{
                  {"event", "info"},
                  {"args", json::Object{{"message", std::string("Skipped a message that does "
                                                                "not decode: ") +
                                                        c.problem},
                                        {"code", c.code},
                                        {"reqId", -1}}}}))
        << c.name;
    EXPECT_EQ(at(events[1], "event").as_string(), "nextValidId") << c.name;
  }
}

TEST(Framing, ALengthOverTheLimitIsRefusedBeforeItsBytesArrive) {
  EXPECT_EQ(readFrame(std::string("\x01\x00\x00\x00", 4)).status, FrameStatus::Corrupt);
  EXPECT_EQ(readFrame(std::string("\x00\xff\xff\xff", 4)).status, FrameStatus::NeedMore);
}

TEST(Framing, ACallbackThatThrowsCostsOnlyItsOwnMessage) {
  struct Throwing : EventRecorder {
    void tickPrice(long, int, double, const TickAttrib&) override {
      throw std::runtime_error("boom");
    }
  } rec;
  StreamDecoder d(rec);
  d.setServerVersion(193);
  EXPECT_TRUE(
      d.feed(frameOf({"1", "6", "100", "4", "21050.25", "3", "0"}) + frameOf({"9", "1", "41"})));
  std::vector<json::Value> events = rec.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(json::write(events[0]),
            R"({"event": "info", "args": {"message": "Exception in a callback: boom", )"
            R"("code": 599, "reqId": -1}})");
  EXPECT_EQ(at(events[1], "event").as_string(), "nextValidId");
}

}  // namespace
}  // namespace quillon::tws
