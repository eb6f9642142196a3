/*
 * Carries MIDI messages from RtMidi's callback threads to the main thread. Open builds one port
 * object per input and registers OnMessage on it, which hands the bytes to Push; Push filters,
 * stamps and queues them, and Take empties the queues. The threads share only the rings, the drop
 * counts and the wake with its pending mark. Close has to end the callbacks before the ports are
 * destroyed.
 */
#include "shell/controller/MidiInput.h"

#include "core/SpscRing.h"
#include "platform/Timer.h"

#include <RtMidi.h>

#include <unistd.h>

namespace tavrin::shell {

namespace {

// About a second of a busy controller's messages.
constexpr std::size_t kRingMessages = 1024;

}  // namespace

// The callback holds a plain pointer to this object, so it must not move: the list owns it through
// a unique_ptr and may grow freely. Members are destroyed in reverse order, the ring before the
// input, which is why Close stops the callback first.
struct CMidiInput::CPort {
  CMidiInput* owner = nullptr;
  std::size_t index = 0;
  std::unique_ptr<RtMidiIn> in;
  core::CSpscRing<CMidiMessage, kRingMessages> ring;
  std::atomic<uint32_t> dropped{0};
};

namespace {

// The MIDI library's thread.
void OnMessage(double, std::vector<unsigned char>* message, void* user) {
  auto* port = static_cast<CMidiInput::CPort*>(user);
  if (message == nullptr || message->empty()) return;
  port->owner->Push(*port, message->data(), message->size());
}

// Keeps the library's own error and warning prints off the terminal: what
// matters is said through Open's messages.
void OnError(RtMidiError::Type, const std::string&, void*) {}

}  // namespace

// A device that exists but that this user may not both read and write counts as missing.
bool HaveSequencer() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

CMidiInput::CMidiInput() = default;

CMidiInput::~CMidiInput() { Close(); }

std::size_t CMidiInput::AddRingForTest() {
  auto port = std::make_unique<CPort>();
  port->owner = this;
  port->index = ports.size();
  ports.push_back(std::move(port));
  return ports.size() - 1;
}

void CMidiInput::Arrive(std::size_t index, const unsigned char* bytes, std::size_t count) {
  if (index < ports.size()) Push(*ports[index], bytes, count);
}

void CMidiInput::Push(CPort& port, const unsigned char* bytes, std::size_t count) {
  // Passes status bytes 0x80 to 0xEF only: a data byte such as 0x40 or a system message such as
  // 0xF8 is ignored. The count is tested first, so bytes[0] is not read from an empty message.
  if (count == 0 || count > 3 || (bytes[0] & 0x80) == 0 || bytes[0] >= 0xF0) return;
  CMidiMessage message;
  message.status = bytes[0];
  // A two-byte message such as C0 05 gets data1 5 and data2 0.
  message.data1 = count > 1 ? bytes[1] : 0;
  message.data2 = count > 2 ? bytes[2] : 0;
  message.arrivedMicros = platform::MicrosecondsNow();
  if (!port.ring.Push(message)) {
    port.dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Only the call that turns the mark from false to true wakes, so a burst costs one wake. The
  // message is already in the ring by then, ready for the Take that follows.
  if (!wakePending.exchange(true, std::memory_order_acq_rel) && wake) wake();
}

bool CMidiInput::Open(const std::vector<std::string>& connect, std::function<void()> wakeUp,
                      std::vector<std::string>& messages) {
  // Ends the old ports' callbacks before wake is replaced, since Push reads it without a lock.
  Close();
  wake = std::move(wakeUp);
  wakePending = false;
  auto openOne = [&](const std::string& label, auto&& open) -> bool {
    auto port = std::make_unique<CPort>();
    port->owner = this;
    port->index = ports.size();
    try {
      port->in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kMidiPortName, kRingMessages);
      port->in->setErrorCallback(OnError, nullptr);
      // Leaves out system exclusive, timing and active sensing messages.
      port->in->ignoreTypes(true, true, true);
      open(*port->in);
    } catch (const RtMidiError& error) {
      messages.push_back("MIDI: " + label + " does not open: " + error.getMessage());
      return false;
    }
    CPort* raw = port.get();
    ports.push_back(std::move(port));
    // Set last, so a port whose opening threw never has a callback.
    raw->in->setCallback(OnMessage, raw);
    return true;
  };
  if (!HaveSequencer()) {
    messages.push_back("MIDI: this machine has no ALSA sequencer (/dev/snd/seq), so no controller can "
                       "play the studio; everything else works");
    return false;
  }
  const bool virtualOpen =
      openOne(std::string("the virtual port \"") + kMidiPortName + "\"",
              [](RtMidiIn& in) { in.openVirtualPort(kMidiPortName); });
  for (const std::string& wanted : connect) {
    std::vector<std::string> names;
    try {
      RtMidiIn lister(RtMidi::LINUX_ALSA, kMidiPortName);
      lister.setErrorCallback(OnError, nullptr);
      for (unsigned int p = 0; p < lister.getPortCount(); ++p) names.push_back(lister.getPortName(p));
    } catch (const RtMidiError& error) {
      messages.push_back("MIDI: the input ports cannot be listed: " + error.getMessage());
      break;
    }
    bool found = false;
    for (unsigned int p = 0; p < names.size(); ++p) {
      // Never the program's own port.
      if (names[p].find(wanted) == std::string::npos || names[p].find(kMidiPortName) != std::string::npos) {
        continue;
      }
      // Set before the opening is tried: a matching port that fails gives openOne's message, not
      // also the one for no match.
      found = true;
      if (openOne("the port \"" + names[p] + "\"", [p](RtMidiIn& in) { in.openPort(p, kMidiPortName); })) {
        connected.push_back(names[p]);
      }
    }
    if (!found) messages.push_back("MIDI: no input port's name holds \"" + wanted + "\" (connect line)");
  }
  return virtualOpen;
}

void CMidiInput::Close() {
  // Each port's thread ends with its close, before its ring goes.
  for (auto& port : ports) {
    // A ring from AddRingForTest has no input behind it.
    if (port->in) {
      try {
        port->in->cancelCallback();
        port->in->closePort();
      } catch (const RtMidiError&) {
      }
    }
  }
  ports.clear();
  connected.clear();
}

std::optional<CMidiMessage> CMidiInput::Take() {
  // Cleared before the rings are looked at. Cleared after an empty look, it could wipe out the
  // mark of a message that came in between, whose wake had been held back.
  wakePending.store(false, std::memory_order_release);
  // The ports in turn: each keeps its own order.
  for (auto& port : ports) {
    if (std::optional<CMidiMessage> message = port->ring.Pop()) return message;
  }
  return std::nullopt;
}

uint32_t CMidiInput::Dropped() const {
  uint32_t total = 0;
  for (const auto& port : ports) total += port->dropped.load(std::memory_order_relaxed);
  return total;
}

}  // namespace tavrin::shell
