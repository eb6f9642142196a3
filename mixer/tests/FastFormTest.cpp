// The vectorised forms against the reference, bit for bit, on thousands of
// random voices; and the reads of every form stay inside the slack a caller
// keeps after a sample's end.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>

#include "Cpu.h"
#include "MixerFixture.h"
#include "Render.h"

namespace mixer {

#ifdef MIXER_HAVE_EMULATED_AVX512
RenderForm EmulatedAvx512Form();
#endif

namespace {

constexpr RenderLevel kFastLevels[] = {RenderLevel::Portable, RenderLevel::Sse2, RenderLevel::Avx2,
                                       RenderLevel::Avx512};

const char* NameOf(RenderLevel level) {
  switch (level) {
    case RenderLevel::Reference: return "reference";
    case RenderLevel::Portable: return "portable";
    case RenderLevel::Sse2: return "sse2";
    case RenderLevel::Avx2: return "avx2";
    case RenderLevel::Avx512: return "avx512";
  }
  return "?";
}

// Noise with runs at the extremes, so sums saturate now and then.
const std::vector<int16_t>& RandomData() {
  static const std::vector<int16_t> data = [] {
    std::mt19937 random(7);
    std::vector<int16_t> values(16384);
    for (size_t i = 0; i < values.size(); ++i) {
      const uint32_t r = random();
      values[i] = (i / 512) % 7 == 3 ? (r & 1 ? 32767 : -32768) : static_cast<int16_t>(r);
    }
    return values;
  }();
  return data;
}

struct Performance {
  std::vector<int16_t> sound;
  std::vector<uint32_t> peaks;
  int voicesPlayed = 0;
  // With groups: each group's sound, and the blocks' sounding bits.
  std::vector<std::vector<int16_t>> groups;
  std::vector<uint32_t> sounding;
};

// The groups of a grouped performance: its voices go to groups 0 to 4 in
// turn.
constexpr uint32_t kGroupsPlayed = 5;

// Plays and changes random voices between blocks. Loops are longer than a
// tick's advance at 8x pitch and every end lies well inside the data, so
// no voice reads past it.
// With groupCount, the voices are played in groups and every block is
// rendered with the groups below groupCount apart.
Performance Perform(RenderLevel level, uint32_t seed, uint32_t rate, bool mmx,
                    const RenderForm* form = nullptr, uint32_t groupCount = 0) {
  std::mt19937 random(seed);
  auto pick = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
  auto level16 = [&]() -> int16_t {
    switch (pick(4)) {
      case 0: return static_cast<int16_t>(random());
      case 1: return static_cast<int16_t>(-static_cast<int>(pick(40000)) + 1000);
      case 2: return static_cast<int16_t>(-static_cast<int>(pick(4096)));
      default: return 0;
    }
  };
  auto rate16 = [&]() -> uint16_t {
    return static_cast<uint16_t>(pick(3) == 0 ? random() : pick(3) == 0 ? 0 : pick(8192));
  };

  Performance run;
  MixerClose();
  MixerOpen(static_cast<uint8_t>(1 + pick(32)), rate);
  EXPECT_TRUE(SetRenderLevel(level));
  if (form != nullptr) UseRenderForm(*form);
  mmx ? MixerEnableMMX() : MixerDisableMMX();
  const std::vector<int16_t>& data = RandomData();
  std::vector<uint16_t> handles;
  Block block{};
  for (int b = 0; b < 240; ++b) {
    const uint32_t events = pick(4) == 0 ? pick(6) : 0;
    for (uint32_t e = 0; e < events; ++e) {
      const uint16_t handle = handles.empty() || pick(8) == 0 ? 0 : handles[pick(handles.size())];
      const uint16_t owner = static_cast<uint16_t>(pick(5) == 0 ? pick(3) : 1);
      switch (pick(6)) {
        case 0:
        case 1: {
          MixerSampleDesc desc{};
          desc.data = data.data() + pick(64);
          desc.format = 1;
          desc.loopMode = static_cast<uint16_t>(pick(4));
          desc.loopStart = pick(6000);
          desc.loopEnd = desc.loopStart + 300 + pick(4000);
          desc.end = pick(12000);
          desc.start = pick(5) == 0 ? desc.end + pick(100) : pick(12000);
          const uint32_t pitches[] = {0, 0x10000, 0xFFFF, 0x80000, 0x8000, 0x20000, 0x20001, 0x40000, 0x3FFFF};
          desc.pitch = pick(3) == 0 ? pitches[pick(9)] : pick(0x80001);
          desc.gain = level16();
          desc.pan = level16();
          desc.envStartLevel = level16();
          desc.attackRate = rate16();
          desc.attackLevel = level16();
          desc.decayRate = rate16();
          desc.sustainLevel = level16();
          desc.releaseRate = rate16();
          desc.releaseLevel = level16();
          const auto tag = static_cast<uint16_t>(pick(10) == 0 ? 2 : 1);
          const auto group = static_cast<uint8_t>(run.voicesPlayed % kGroupsPlayed);
          handles.push_back(groupCount == 0 ? MixerPlaySample(&desc, tag)
                                            : MixerPlaySampleInGroup(&desc, tag, group));
          ++run.voicesPlayed;
          break;
        }
        case 2: MixerStopSample(handle, owner); break;
        case 3: MixerUpdateGainExt(handle, owner, level16()); break;
        case 4: MixerUpdatePanExt(handle, owner, level16()); break;
        case 5: MixerUpdateSamplePitch(handle, owner, pick(0x80001)); break;
      }
    }
    if (groupCount == 0) {
      MixerSynthesizeBlock(block.data());
    } else {
      // One block after another, each of the rate's block size.
      const uint32_t samples = gEngine.blockBytes / 2;
      std::vector<int16_t> groups(groupCount * samples);
      uint32_t sounding = 0;
      MixerSynthesizeGroups(block.data(), groups.data(), groupCount, &sounding);
      run.groups.resize(groupCount);
      for (uint32_t g = 0; g < groupCount; ++g) {
        run.groups[g].insert(run.groups[g].end(), groups.begin() + g * samples, groups.begin() + (g + 1) * samples);
      }
      run.sounding.push_back(sounding);
    }
    run.sound.insert(run.sound.end(), block.begin(), block.begin() + gEngine.blockBytes / 2);
    run.peaks.push_back(MixerLeftPeak());
    run.peaks.push_back(MixerRightPeak());
  }
  MixerClose();
  return run;
}

#ifdef MIXER_HAVE_EMULATED_AVX512
// Runs only where AVX2 runs: the emulated form's 22,050 Hz blocks and its
// cheaper instructions are native AVX2.
TEST(FastFormTest, EmulatedAvx512FormGivesTheReferenceBytes) {
  if (!SetRenderLevel(RenderLevel::Avx2)) GTEST_SKIP() << "no AVX2";
  const RenderForm emulated = EmulatedAvx512Form();
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    const uint32_t rate = seed % 3 == 0 ? 22050 : 44100;
    const bool mmx = seed % 2 == 0;
    const Performance expected = Perform(RenderLevel::Reference, seed, rate, mmx);
    const Performance actual = Perform(RenderLevel::Avx2, seed, rate, mmx, &emulated);
    ASSERT_EQ(actual.sound, expected.sound) << "seed " << seed << " rate " << rate << " mmx " << mmx;
    ASSERT_EQ(actual.peaks, expected.peaks) << "seed " << seed;
  }
  SetRenderLevel(BestRenderLevel());
}
#endif

TEST(FastFormTest, EveryFormGivesTheReferenceBytes) {
  int compared = 0;
  for (const RenderLevel level : kFastLevels) {
    if (!SetRenderLevel(level)) continue;
    int voices = 0;
    for (uint32_t seed = 1; seed <= 48; ++seed) {
      const uint32_t rate = seed % 3 == 0 ? 22050 : 44100;
      const bool mmx = seed % 2 == 0;
      const Performance expected = Perform(RenderLevel::Reference, seed, rate, mmx);
      const Performance actual = Perform(level, seed, rate, mmx);
      voices += expected.voicesPlayed;
      ASSERT_EQ(actual.sound, expected.sound)
          << NameOf(level) << " seed " << seed << " rate " << rate << " mmx " << mmx;
      ASSERT_EQ(actual.peaks, expected.peaks) << NameOf(level) << " seed " << seed;
    }
    EXPECT_GT(voices, 2000) << NameOf(level);
    ++compared;
  }
  EXPECT_GE(compared, 1);
  SetRenderLevel(BestRenderLevel());
}

// Rendered with groups apart, the mix keeps its bytes and peaks; with
// every group rendered apart, the groups add up to it wherever neither the
// mix nor a group saturates (and saturate to it where only the mix does).
// A group that sounds has its bit set. Every form, both paths and rates.
TEST(FastFormTest, GroupsRenderedApartAddUpToTheUnchangedMix) {
  const RenderLevel levels[] = {RenderLevel::Reference, RenderLevel::Portable, RenderLevel::Sse2,
                                RenderLevel::Avx2, RenderLevel::Avx512};
  size_t summed = 0;
  size_t saturated = 0;
  for (const RenderLevel level : levels) {
    if (!SetRenderLevel(level)) continue;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(NameOf(level)) + " seed " + std::to_string(seed));
      const uint32_t rate = seed % 3 == 0 ? 22050 : 44100;
      const bool mmx = seed % 2 == 0;
      // Odd seeds leave the last group out: its voices sound in the mix only.
      const uint32_t groupCount = seed % 2 == 1 ? kGroupsPlayed - 1 : kGroupsPlayed;
      const Performance plain = Perform(level, seed, rate, mmx);
      const Performance grouped = Perform(level, seed, rate, mmx, nullptr, groupCount);
      ASSERT_EQ(grouped.sound, plain.sound);
      ASSERT_EQ(grouped.peaks, plain.peaks);
      const size_t blockSamples = rate == 44100 ? 128 : 64;
      for (size_t i = 0; i < grouped.sound.size(); ++i) {
        int32_t sum = 0;
        bool groupSaturated = false;
        for (uint32_t g = 0; g < groupCount; ++g) {
          const int16_t v = grouped.groups[g][i];
          sum += v;
          groupSaturated = groupSaturated || v == 32767 || v == -32768;
          if (v != 0) {
            ASSERT_NE(grouped.sounding[i / blockSamples] & (1u << g), 0u) << "sample " << i;
          }
        }
        if (groupCount < kGroupsPlayed || groupSaturated) continue;
        const int16_t mix = grouped.sound[i];
        ASSERT_EQ(std::clamp(sum, -32768, 32767), mix) << "sample " << i;
        ++summed;
        saturated += mix == 32767 || mix == -32768;
      }
    }
  }
  EXPECT_GT(summed, 100000u);
  EXPECT_GT(saturated, 0u);
  SetRenderLevel(BestRenderLevel());
}

// Sample data that ends right before a page nobody may read.
class GuardedData {
 public:
  explicit GuardedData(size_t samples) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    span_ = (samples * 2 + page_ - 1) / page_ * page_ + page_;
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + span_ - page_, page_, PROT_NONE);
    data_ = reinterpret_cast<int16_t*>(base_ + span_ - page_ - samples * 2);
    for (size_t i = 0; i < samples; ++i) data_[i] = static_cast<int16_t>(i * 77);
  }
  ~GuardedData() { munmap(base_, span_); }
  const int16_t* data() const { return data_; }

 private:
  size_t page_ = 0;
  size_t span_ = 0;
  uint8_t* base_ = nullptr;
  int16_t* data_ = nullptr;
};

TEST(FastFormTest, ReadsStayInsideTheSlackAfterTheEnd) {
  const uint32_t pitches[] = {0,       1,       0x8000,  0xFFFF,  0x10000, 0x10001,
                              0x18000, 0x20001, 0x30000, 0x40000, 0x7FFFF, 0x80000};
  struct Form {
    RenderLevel level;
    const RenderForm* form;
  };
  std::vector<Form> forms = {{RenderLevel::Reference, nullptr}, {RenderLevel::Portable, nullptr},
                             {RenderLevel::Sse2, nullptr},      {RenderLevel::Avx2, nullptr},
                             {RenderLevel::Avx512, nullptr}};
#ifdef MIXER_HAVE_EMULATED_AVX512
  const RenderForm emulated = EmulatedAvx512Form();
  forms.push_back({RenderLevel::Avx2, &emulated});
#endif
  for (const Form& form : forms) {
    const RenderLevel level = form.level;
    for (const uint32_t rate : {44100u, 22050u}) {
      for (const uint32_t pitch : pitches) {
        for (const bool mmx : {false, true}) {
          MixerOpen(32, rate);
          if (!SetRenderLevel(level)) {
            MixerClose();
            continue;
          }
          if (form.form != nullptr) UseRenderForm(*form.form);
          mmx ? MixerEnableMMX() : MixerDisableMMX();
          // The slack: 16 x the step at 44,100 Hz, plus one sample.
          const uint32_t end = 400;
          const uint32_t slack = static_cast<uint32_t>((16ull * pitch + 0xFFFF) >> 16) + 1;
          GuardedData data(end + slack);
          MixerSampleDesc desc{};
          desc.data = data.data();
          desc.format = 1;
          desc.pitch = pitch;
          desc.end = end;
          desc.loopEnd = end;
          for (const uint32_t start : {0u, end - 1}) {
            desc.start = start;
            MixerPlaySample(&desc, 1);
          }
          desc.loopMode = MIXER_LOOP_HOLD;
          desc.loopStart = 200;
          desc.start = 0;
          MixerPlaySample(&desc, 1);
          int16_t block[128];
          for (int b = 0; b < 40; ++b) MixerSynthesizeBlock(block);
          MixerClose();
          SUCCEED() << NameOf(level) << " pitch " << pitch;
        }
      }
    }
  }
  SetRenderLevel(BestRenderLevel());
}

// A block's conversion and peaks by each form, straight from sums made up
// to put saturating values and peaks in every lane of a vector and runs
// of every length on both sides of the split between the two areas.
struct NamedForm {
  const char* name;
  RenderForm (*form)();
  bool (*runs)();
};

void PrintTo(const NamedForm& form, std::ostream* out) { *out << form.name; }

bool Always() { return true; }
#ifdef MIXER_HAVE_EMULATED_AVX512
// The emulated form's narrower instructions are native AVX2.
bool EmulatedRuns() { return ProcessorHasAvx2(); }
#endif

class BlockStepTest : public testing::TestWithParam<NamedForm> {
 protected:
  void SetUp() override {
    if (!GetParam().runs()) GTEST_SKIP() << "the processor lacks the " << GetParam().name << " instructions";
  }
};

TEST_P(BlockStepTest, SaturatesEverySumAsTheReferenceIntoEitherArea) {
  const RenderForm form = GetParam().form();
  constexpr int32_t kSums[] = {0,      1,      -1,      32767,   32768,    -32768,  -32769,  65535,
                               -65536, 12345,  -12345,  100000,  -100000,  INT32_MAX, INT32_MIN, 32766};
  constexpr size_t kSpecial = sizeof kSums / sizeof kSums[0];
  {
    // Across a vector's lanes 14 to 19: the saturating values exactly.
    int32_t sums[24] = {};
    const int32_t edge[] = {32767, 32768, -32768, -32769, INT32_MAX, INT32_MIN};
    std::copy(std::begin(edge), std::end(edge), sums + 14);
    int16_t out[24];
    form.convert(sums, 24, reinterpret_cast<uint8_t*>(out), sizeof out, nullptr);
    const int16_t expected[] = {32767, 32767, -32768, -32768, 32767, -32768};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), out + 14));
  }
  constexpr uint8_t kCanary = 0xA5;
  for (uint32_t samples = 1; samples <= 130; ++samples) {
    std::vector<int32_t> sums(samples);
    for (uint32_t i = 0; i < samples; ++i) sums[i] = kSums[(i * 7 + samples) % kSpecial];
    for (uint32_t firstBytes = 0; firstBytes <= 2 * samples + 2; firstBytes += 2) {
      std::vector<uint8_t> first(2 * samples + 4, kCanary), second(2 * samples + 4, kCanary);
      std::vector<uint8_t> expectedFirst = first, expectedSecond = second;
      ConvertReference(sums.data(), samples, expectedFirst.data(), firstBytes, expectedSecond.data());
      form.convert(sums.data(), samples, first.data(), firstBytes, second.data());
      ASSERT_EQ(first, expectedFirst) << samples << " samples, split at byte " << firstBytes;
      ASSERT_EQ(second, expectedSecond) << samples << " samples, split at byte " << firstBytes;
    }
  }
}

TEST_P(BlockStepTest, FindsThePeakOfTheEvenFramesAsTheReference) {
  const RenderForm form = GetParam().form();
  std::mt19937 random(3);
  for (const uint32_t frames : {4u, 8u, 12u, 16u, 24u, 32u, 64u}) {
    for (uint32_t at = 0; at < 2 * frames; ++at) {
      // Quiet sums of both signs and one loud one, of either sign, at
      // sample `at`; the largest sums a block can hold.
      for (const int32_t loud : {1 << 24, -(1 << 24), 30000, -30001}) {
        std::vector<int32_t> sums(2 * frames);
        for (int32_t& sum : sums) sum = static_cast<int32_t>(random() % 2001) - 1000;
        sums[at] = loud;
        uint32_t left = 7, right = 7, expectedLeft = 0, expectedRight = 0;
        PeaksReference(sums.data(), frames, expectedLeft, expectedRight);
        form.peaks(sums.data(), frames, left, right);
        ASSERT_EQ(left, expectedLeft) << frames << " frames, loud " << loud << " at " << at;
        ASSERT_EQ(right, expectedRight) << frames << " frames, loud " << loud << " at " << at;
        const uint32_t magnitude = loud >= 0 ? 64u * static_cast<uint32_t>(loud) : 64u * static_cast<uint32_t>(-loud) - 1;
        // Seen on an even frame only.
        const bool seen = (at / 2) % 2 == 0;
        EXPECT_EQ((at % 2 == 0 ? left : right) == magnitude, seen) << frames << " frames, loud " << loud << " at " << at;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, BlockStepTest,
                         testing::Values(NamedForm{"portable", PortableForm, Always}
#ifdef MIXER_HAVE_X86_FORMS
                                         ,
                                         NamedForm{"SSE2", Sse2Form, ProcessorHasSse2},
                                         NamedForm{"AVX2", Avx2Form, ProcessorHasAvx2},
                                         NamedForm{"AVX-512", Avx512Form, ProcessorHasAvx512}
#endif
#ifdef MIXER_HAVE_EMULATED_AVX512
                                         ,
                                         NamedForm{"emulated AVX-512", EmulatedAvx512Form, EmulatedRuns}
#endif
                                         ),
                         [](const testing::TestParamInfo<NamedForm>& form) {
                           std::string name;
                           for (const char* c = form.param.name; *c != 0; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace mixer
