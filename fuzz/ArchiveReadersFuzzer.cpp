// Feeds arbitrary bytes to the archive-level readers: an array of tagged
// samples, a sequence block with its event stream, the song parameter
// block, stored strings and counts, and long event messages. The first
// byte picks the reader. Everything read is stored again and read back,
// and must come out the same.

#include "FuzzSupport.h"
#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"
#include "core/Sample.h"
#include "core/VGlobal.h"
#include "midi/MemMidiFile.h"
#include "midi/MidiDelay.h"
#include "midi/MidiEvent.h"
#include "platform/testing/ScriptedHostUi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

namespace {

using namespace tavrin;

// Stops the run with the line of the broken expectation.
// A track pool's worth of locked memory, reserved once and reset per input.
core::CVGlobal& Pool() {
  // Never deleted, so it outlives every input and no destructor runs for it at exit. The 4 MiB (4
  // << 20 bytes) are reserved once, and a failed reservation stops the run at once.
  static core::CVGlobal* pool = [] {
    auto* made = new core::CVGlobal;
    Check(made->ReserveMemoryPool(4 << 20));
    return made;
  }();
  return *pool;
}

// Runs write against a storing archive on an empty memory file and returns the bytes it produced.
std::vector<uint8_t> Stored(const std::function<void(core::CArchive&)>& write) {
  core::CMemFile file;
  core::CArchive archive(file, core::CArchive::store);
  write(archive);
  // Closed before the bytes are copied, since the archive works through a buffer and its last part
  // must reach the file first.
  archive.Close();
  return std::vector<uint8_t>(file.Data(), file.Data() + file.UsedLength());
}

// Loads the samples, links those that share sound, then stores the whole array and compares a
// second load with the first. A refusal by the archive leaves through an exception, and the vector
// frees what was read so far.
void ReadSamples(core::CArchive& archive) {
  std::vector<std::unique_ptr<core::CSample>> samples;
  uint32_t count = archive.ReadCount();
  for (uint32_t i = 0; i < count; ++i) {
    samples.emplace_back(archive.ReadObjectOf<core::CSample>());
    core::CSample* sample = samples.back().get();
    // A null object keeps its place in the vector, so sharedIndex still counts positions as they
    // were stored.
    if (sample == nullptr) continue;
    // The sum is made in 64 bits: in 32 bits an offset of 256 and a length of 0xFFFFFFFF would
    // wrap to 255 and pass.
    Check(sample->PcmOffset() + static_cast<uint64_t>(sample->PcmLength()) <= sample->BlockSize());
    sample->SetTempoLength(120.0f, 480, 1);
  }
  // A second pass, because a sample may name a source that comes later in the array. The index is
  // input data, so negative or too large values are skipped.
  for (auto& sample : samples) {
    if (sample == nullptr || sample->sharedIndex < 0) continue;
    if (static_cast<size_t>(sample->sharedIndex) >= samples.size()) continue;
    core::CSample* source = samples[static_cast<size_t>(sample->sharedIndex)].get();
    if (source != nullptr) sample->SetPcmAddress(*source);
  }

  // What was read stores and reads back the same.
  std::vector<uint8_t> first = Stored([&](core::CArchive& out) {
    out.WriteCount(static_cast<uint32_t>(samples.size()));
    for (auto& sample : samples) out.WriteObject(sample.get());
  });
  core::CMemFile file(first.data(), static_cast<uint32_t>(first.size()));
  core::CArchive again(file, core::CArchive::load);
  Check(again.ReadCount() == samples.size());
  for (auto& sample : samples) {
    std::unique_ptr<core::CSample> back(again.ReadObjectOf<core::CSample>());
    Check((back == nullptr) == (sample == nullptr));
    if (back == nullptr) continue;
    // Each load adds the slack to the block and to the sound length, so the second load is larger
    // than the first by exactly that amount.
    Check(back->BlockSize() == sample->BlockSize() + core::CSample::kLoadSlackBytes);
    Check(back->PcmLength() == sample->PcmLength() + core::CSample::kLoadSlackBytes);
    // Compares bytes 20 to 251 and then everything from 256 to the end of the first block. Bytes 0
    // to 19 and 252 to 255 are left out, as is the slack added at the end.
    Check(std::memcmp(back->DataBlock() + 20, sample->DataBlock() + 20, 232) == 0);
    Check(std::memcmp(back->DataBlock() + 256, sample->DataBlock() + 256,
                      sample->BlockSize() - 256) == 0);
    Check(std::strcmp(back->name, sample->name) == 0);
    Check(std::strcmp(back->sourcePath, sample->sourcePath) == 0);
    std::unique_ptr<core::CSample> copy(back->Duplicate(nullptr, 0));
  }
}

void ReadSequence(core::CArchive& archive) {
  auto sequence = std::make_unique<midi::CMemMidiFile>();
  sequence->Serialize(archive);
  if (!sequence->IsLoaded()) return;
  // Kept as the reference for the comparison further down, and taken before the walk below moves
  // the read position.
  std::vector<uint8_t> block = Stored([&](core::CArchive& out) { sequence->Serialize(out); });

  std::ostringstream text;
  sequence->DumpWithEvents(text);
  midi::CMidiEvent event;
  // Zero means success for both calls. Every event read must be three bytes long and leave the
  // position within the used part.
  if (sequence->Rewind() == 0) {
    while (sequence->ReadEvent(event) == 0) {
      Check(event.Length() == 3);
      Check(sequence->Position() <= sequence->UsedLength());
    }
  }
  sequence->Rewind();
  sequence->FirstNoteOnTime();
  sequence->LastEventTime();
  sequence.reset();

  auto back = std::make_unique<midi::CMemMidiFile>();
  core::CMemFile file(block.data(), static_cast<uint32_t>(block.size()));
  core::CArchive again(file, core::CArchive::load);
  back->Serialize(again);
  Check(back->IsLoaded());
  // Storing the reloaded sequence must give the same block, byte for byte.
  Check(Stored([&](core::CArchive& out) { back->Serialize(out); }) == block);

  // Writing into a loaded buffer stays inside it or fails cleanly.
  try {
    // The capacity comes from the input, so 300 events may or may not fit. Running out of room may
    // only show as CMemoryException, and the bound after it is checked either way.
    back->BeginWrite(0, 1, 480);
    for (int i = 0; i < 300; ++i) back->AppendEvent(i * 37, 0x90, 60, 100);
    back->FinishWrite();
  } catch (const core::CMemoryException&) {
  }
  Check(back->UsedLength() <= back->Capacity());
}

// The block must store back as the very bytes it was read from. Input shorter than kStoredBytes
// has to throw inside Serialize, since getting past it fails the size check.
void ReadParameters(core::CArchive& archive, const uint8_t* data, size_t size) {
  midi::CMidiDelay delay;
  delay.Serialize(archive);
  std::vector<uint8_t> stored = Stored([&](core::CArchive& out) { delay.Serialize(out); });
  Check(stored.size() == midi::CMidiDelay::kStoredBytes && size >= stored.size());
  Check(std::memcmp(stored.data(), data, stored.size()) == 0);
}

void ReadStrings(core::CArchive& archive) {
  // Strings and counts are read in turn until the input runs out; the archive's exception is the
  // only way out of the loop.
  for (;;) {
    std::string text = archive.ReadString();
    Check(text.size() <= archive.GetFile().GetLength());
    archive.ReadCount();
  }
}

void DescribeMessages(const uint8_t* data, size_t size) {
  midi::CMidiEvent event;
  size_t at = 0;
  while (at + 2 <= size) {
    // A signed little-endian length: 05 00 gives 5 and FF FF gives -1, so zero and negative
    // lengths are tried as well.
    int16_t length = static_cast<int16_t>(data[at] | (data[at + 1] << 8));
    at += 2;
    size_t available = size - at;
    // The cast can't overflow, as available is below a length of at most 32767 here.
    if (length > 0 && static_cast<size_t>(length) > available) length = static_cast<int16_t>(available);
    uint8_t padded[3] = {0, 0, 0};
    const uint8_t* bytes = data + at;
    // Short, zero and negative lengths get a zero-filled copy, so three bytes can be read even
    // when the input ends sooner.
    if (length <= 3) {
      std::memcpy(padded, data + at, available < 3 ? available : 3);
      bytes = padded;
    }
    event.ticks = static_cast<int32_t>(at);
    event.SetMessage(length, bytes);
    char text[midi::CMidiEvent::kTextCapacity];
    event.Describe(text, sizeof(text));
    Check(std::strlen(text) < sizeof(text));
    // A length of zero or less moves on by only its own two bytes, which still brings the loop to
    // its end.
    if (length > 0) at += static_cast<size_t>(length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::CScriptedHostUi ui;
  // The comma expression installs the host on the first call only; the static's value itself isn't
  // used.
  static bool installed = (platform::SetHost(&ui), true);
  (void)installed;
  if (size == 0) return 0;

  core::CVGlobal& pool = Pool();
  pool.ResetPool();
  core::CPoolScope scope(pool);
  ui.messages.clear();

  // The low three bits pick the reader, with 5 to 7 doing nothing, and the top bit picks the small
  // buffer: 0x81 is ReadSequence with 16 bytes.
  uint8_t reader = data[0];
  const uint8_t* body = data + 1;
  size_t length = size - 1;
  core::CMemFile file(body, static_cast<uint32_t>(length));
  // Small buffers make reads cross buffer boundaries often.
  uint32_t bufferSize = (reader & 0x80) != 0 ? 16 : core::CArchive::kDefaultBufferSize;
  core::CArchive archive(file, core::CArchive::load, bufferSize);
  // A CException is the accepted answer to bad input. Other exceptions escape and end the run as a
  // finding.
  try {
    switch (reader & 0x07) {
      case 0: ReadSamples(archive); break;
      case 1: ReadSequence(archive); break;
      case 2: ReadParameters(archive, body, length); break;
      case 3: ReadStrings(archive); break;
      case 4: DescribeMessages(body, length); break;
      default: break;
    }
  } catch (const core::CException&) {
  }
  // Everything read has been given back.
  Check(pool.FreeBytes() == pool.PoolSize());
  return 0;
}
