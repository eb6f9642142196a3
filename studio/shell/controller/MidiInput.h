// The controllers' input: the program's own virtual input port, named
// "Tavrin Studio", and the input ports the map's connect lines name, over
// ALSA's sequencer. Each port's messages arrive on the MIDI library's thread
// for that port, which only stamps them with their arrival time, pushes
// them into the port's own lock-free ring (core/SpscRing.h; one pushing and
// one popping thread each) and, when no wake is pending, asks for one;
// the main thread takes them with Take. A message that comes while its
// ring is full is dropped and counted.
#pragma once

#include "shell/controller/MidiTranslator.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::shell {

inline constexpr const char* kMidiPortName = "Tavrin Studio";

class CMidiInput {
 public:
  CMidiInput();
  ~CMidiInput();
  CMidiInput(const CMidiInput&) = delete;
  CMidiInput& operator=(const CMidiInput&) = delete;

  // Opens the virtual port and connects every input port whose name holds
  // one of `connect`'s texts. What went wrong (no sequencer on this
  // machine, a port that does not open or that no port matches) goes into
  // messages; the input then works with what did open, or takes nothing.
  // wake is called on a port's thread when a message arrives while no wake
  // is pending (it must be safe on any thread: SDL_PushEvent is); it may
  // be empty. True when the virtual port opened. Main thread.
  bool Open(const std::vector<std::string>& connect, std::function<void()> wake,
            std::vector<std::string>& messages);
  void Close();

  // The oldest message waiting on any port, or none. Main thread. Each
  // call after the wake clears the pending mark, so a message that comes
  // later asks for a wake of its own.
  std::optional<CMidiMessage> Take();

  // Whether any port is open.
  bool IsOpen() const { return !ports.empty(); }
  // The names of the ports connected beside the program's own.
  const std::vector<std::string>& Connected() const { return connected; }
  // Messages dropped because their ring was full, since the open.
  uint32_t Dropped() const;

  // The port thread's work (Push) for port `index`, for the latency
  // benchmark and tests: stamps the message, pushes it into the port's
  // ring and wakes when no wake is pending. Channel messages of 1 to 3
  // bytes only. Not while Open adds ports.
  void Arrive(std::size_t index, const unsigned char* bytes, std::size_t count);
  // A ring without a port behind it, which Arrive pushes into (for tests and
  // the benchmark); its index.
  std::size_t AddRingForTest();

  // A port and its ring (its library object's callback gets it).
  struct CPort;
  // The port thread's work for one port. It touches only that port, the
  // wake and the wake's mark, never the list of ports, which grows while
  // the first ports already play.
  void Push(CPort& port, const unsigned char* bytes, std::size_t count);

 private:
  std::vector<std::unique_ptr<CPort>> ports;
  std::vector<std::string> connected;
  std::function<void()> wake;
  std::atomic<bool> wakePending{false};
};

// Whether this machine has ALSA's sequencer device.
bool HaveSequencer();

}  // namespace tavrin::shell
