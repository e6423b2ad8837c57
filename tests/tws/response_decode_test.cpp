// Every server frame of the response vectors decodes to the values given there (IB's meaning
// where the reference client misreads a field), at both ends of the version window, whether the
// bytes arrive whole or three at a time.
#include <gtest/gtest.h>

#include "event_recorder.h"
#include "response_vectors.h"
#include "tws/stream_decoder.h"

namespace quillon::tws {
namespace {

using namespace testing;

class ResponseDecode : public ::testing::TestWithParam<int> {};

TEST_P(ResponseDecode, EveryVectorDecodesToItsIntendedValues) {
  std::vector<ResponseCase> cases = responseCases(GetParam());
  ASSERT_EQ(cases.size(), 38u);
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{0}, std::size_t{3}}) {
      EventRecorder rec;
      StreamDecoder decoder(rec);
      decoder.setServerVersion(GetParam());
      std::string bytes = joined(c.frames);
      if (chunk == 0) {
        EXPECT_TRUE(decoder.feed(bytes)) << c.name << ": " << decoder.problem();
      } else {
        for (std::size_t i = 0; i < bytes.size(); i += chunk) {
          EXPECT_TRUE(decoder.feed(std::string_view(bytes).substr(i, chunk))) << c.name;
        }
      }
      EXPECT_EQ(decoder.buffered(), 0u) << c.name;
      EXPECT_EQ(mismatchEvents(c.expected, rec.events()), "") << c.name << " at " << GetParam();
    }
  }
}

// A frame whose field count belongs to the other end of the window does not decode as if it fit:
// the 193 shapes carry fields 176 does not have and the reverse (faProfile, the 183..193 tail,
// pendingPriceRevision). Read at the wrong version, they either fail or deliver other values.
TEST_P(ResponseDecode, FramesOfTheOtherVersionDoNotDecodeToTheSameValues) {
  int other = GetParam() == 176 ? 193 : 176;
  for (const auto& c : responseCases(other)) {
    if (c.name.rfind("open_order_", 0) != 0 || c.name == "open_order_end") continue;
    EventRecorder rec;
    StreamDecoder decoder(rec);
    decoder.setServerVersion(GetParam());
    bool ok = decoder.feed(joined(c.frames));
    EXPECT_TRUE(!ok || !mismatchEvents(c.expected, rec.events()).empty()) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ResponseDecode, ::testing::Values(176, 193));

}  // namespace
}  // namespace quillon::tws
