/*
 * Holds one MIDI message and turns it into a line of text. SetMessage picks the storage by length,
 * and Message and Describe repeat its test (more than 3 bytes means the pool buffer), so length
 * and longMessage have to change together.
 */
#include "midi/MidiEvent.h"

#include "core/VGlobal.h"

#include <cstdio>
#include <cstring>

namespace tavrin::midi {

namespace {
core::CObject* CreateEvent() { return new CMidiEvent; }
}  // namespace

const core::CRuntimeClass CMidiEvent::runtimeClass = {"CMidiEvent", 9, &CreateEvent};

CMidiEvent::~CMidiEvent() { ReleaseLongMessage(); }

void CMidiEvent::ReleaseLongMessage() {
  if (longMessage != nullptr) core::PoolFree(longMessage);
  // Cleared so that a later release, from SetMessage or the destructor, does not free the block
  // twice.
  longMessage = nullptr;
}

void CMidiEvent::SetMessage(int16_t messageLength, const uint8_t* bytes) {
  // The old block goes back before the new one is requested, so its room can be used again; bytes
  // must therefore not point into the old long message.
  ReleaseLongMessage();
  if (messageLength > 3) {
    auto* buffer = static_cast<uint8_t*>(core::PoolAlloc(static_cast<uint32_t>(messageLength)));
    if (buffer == nullptr) {
      length = 0;
      return;
    }
    std::memcpy(buffer, bytes, static_cast<size_t>(messageLength));
    longMessage = buffer;
  } else {
    // Bytes beyond messageLength keep their earlier values: a one-byte message changes status and
    // leaves data1 and data2 alone.
    uint8_t* inline3[3] = {&status, &data1, &data2};
    for (int i = 0; i < messageLength; ++i) *inline3[i] = bytes[i];
  }
  length = messageLength;
}

// Inline readers step from status to data1 and data2, so the three fields must stay adjacent and
// in this order.
const uint8_t* CMidiEvent::Message() const { return length > 3 ? longMessage : &status; }

void CMidiEvent::Describe(char* text, size_t capacity) const {
  if (capacity == 0) return;
  uint8_t b0 = status, b1 = data1, b2 = data2;
  if (length > 3 && longMessage != nullptr) {
    b0 = longMessage[0];
    b1 = longMessage[1];
    b2 = longMessage[2];
  }
  long at = ticks;
  int channel = b0 & 0x0F;
  // Below 0xF0 the low four bits are the channel and are masked off, so 0x99 matches 0x90 with
  // channel 9; from 0xF0 up the whole byte selects the case.
  switch (b0 < 0xF0 ? (b0 & 0xF0) : b0) {
    case 0x80: std::snprintf(text, capacity, "%ld Chan %d NoteOff Key %d Vel %d", at, channel, b1, b2); break;
    case 0x90: std::snprintf(text, capacity, "%ld Chan %d NoteOn Key %d Vel %d", at, channel, b1, b2); break;
    case 0xA0:
      std::snprintf(text, capacity, "%ld Chan %d PolyAftertouch Key %d Vel %d ", at, channel, b1, b2);
      break;
    case 0xB0:
      std::snprintf(text, capacity, "%ld Chan %d ControlChange Controller %d Val %d", at, channel, b1, b2);
      break;
    case 0xC0: std::snprintf(text, capacity, "%ld Chan %d ProgramChange Patch %d", at, channel, b1); break;
    case 0xD0: std::snprintf(text, capacity, "%ld Chan %d ChannelAftertouch Val %d", at, channel, b1); break;
    case 0xE0: std::snprintf(text, capacity, "%ld Chan %d PitchChange hi %d lo %d", at, channel, b1, b2); break;
    case 0xF0: std::snprintf(text, capacity, "Sysex "); break;
    case 0xF2: std::snprintf(text, capacity, "SongPos lsb: %d msb: %d", b1, b2); break;
    case 0xF3: std::snprintf(text, capacity, "SongSelect Song %d", b1); break;
    case 0xF6: std::snprintf(text, capacity, "TuneRequest"); break;
    case 0xF7: std::snprintf(text, capacity, "EOX "); break;
    case 0xFF: {
      int written = std::snprintf(text, capacity, "Meta(%d): type: %d, ", length - 2, b1);
      // snprintf returns the length it wanted, which can exceed the buffer, hence the check
      // against capacity. For "Meta(5): type: 3, " written is 18, so 237 of 256 characters remain
      // for text beside the NUL.
      if (length > 3 && b1 <= 7 && longMessage != nullptr && written >= 0 &&
          static_cast<size_t>(written) < capacity - 1) {
        size_t room = capacity - 1 - static_cast<size_t>(written);
        size_t count = static_cast<size_t>(length - 2);
        if (count > room) count = room;
        std::memcpy(text + written, longMessage + 2, count);
        // The copy overwrote the NUL that snprintf had placed.
        text[static_cast<size_t>(written) + count] = '\0';
      }
      break;
    }
    default:
      if (b0 < 0x80) {
        std::snprintf(text, capacity, "undefined MIDI message");
      } else {
        // F1, F4, F5 and F8 to FE print as their own two digits.
        std::snprintf(text, capacity, "%02X", b0);
      }
      break;
  }
}

std::string CMidiEvent::Describe() const {
  char text[kTextCapacity];
  Describe(text, sizeof(text));
  return text;
}

void CMidiEvent::Dump(std::ostream& out) const {
  out << "Ticks: " << ticks << " | msg(" << length << "):" << Describe() << "\n";
}

}  // namespace tavrin::midi
