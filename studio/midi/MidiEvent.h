#pragma once

#include "core/Object.h"
#include "core/PoolAllocated.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin::midi {

// One MIDI event as decoded from a sequence stream: its time in ticks from
// the start of the sequence and its message bytes. Messages of up to three
// bytes sit inline (status, data1, data2); longer ones in a buffer taken
// from the pool that is current when the message is set; it goes back
// there when the event is destroyed or given a new message.
class CMidiEvent : public core::CObject, public core::CPoolAllocated {
 public:
  static const core::CRuntimeClass runtimeClass;
  // Describe writes at most this many characters, the NUL included.
  static constexpr size_t kTextCapacity = 256;

  CMidiEvent() = default;
  ~CMidiEvent() override;
  CMidiEvent(const CMidiEvent&) = delete;
  CMidiEvent& operator=(const CMidiEvent&) = delete;

  const core::CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }
  void Dump(std::ostream& out) const override;

  // Stores length bytes of message. A long message the pool cannot hold
  // leaves the event with no message (length 0).
  void SetMessage(int16_t messageLength, const uint8_t* bytes);
  int32_t GetTicks() const { return ticks; }
  void SetStatus(uint8_t value) { status = value; }
  void SetData1(uint8_t value) { data1 = value; }
  void SetData2(uint8_t value) { data2 = value; }
  int16_t Length() const { return length; }
  // The message bytes: inline, or the long buffer.
  const uint8_t* Message() const;

  // The one-line text form ("960 Chan 9 NoteOn Key 36 Vel 100") into text,
  // which holds at least capacity characters.
  void Describe(char* text, size_t capacity = kTextCapacity) const;
  std::string Describe() const;

  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint8_t* longMessage = nullptr;
  int32_t ticks = 0;
  int16_t length = 0;

 private:
  void ReleaseLongMessage();
};

}  // namespace tavrin::midi
