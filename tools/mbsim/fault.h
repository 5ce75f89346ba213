#pragma once
// Fault injection: ways a station can misbehave on the wire. Each kind is one
// row of the table in fault.cpp; a rule applies a kind to every Nth request.
#include <cstdint>
#include <string>
#include <vector>

namespace mbsim {

// An answer on its way to the wire: the frame, and how it is sent.
struct Answer {
  std::vector<uint8_t> bytes;  // without CRC until the CRC stage has run
  bool silent = false;         // nothing is sent
  bool late = false;           // held back and sent before the next answer
  int delay_ms = 0;            // pause before the first byte
  int gap_ms = 0;              // pause between two bytes
  int stall_ms = 0;            // pause after the first half of the bytes
};

// When a fault acts: on the frame before its CRC is appended, on the bytes
// after it, or on the timing only.
enum class FaultStage { Frame, Wire, Timing };

struct FaultKind {
  const char* name;
  FaultStage stage;
  bool takes_arg;
  int default_arg;
  int max_arg;
  bool executes;  // whether the station still carries out the request
  const char* help;
  // request: the request frame without CRC; answer: its answer so far.
  void (*apply)(Answer& answer, const std::vector<uint8_t>& request, int arg);
};

struct FaultRule {
  const FaultKind* kind = nullptr;
  int arg = 0;
  uint32_t every = 1;  // applies to request numbers every, 2*every, ...
  bool AppliesTo(uint32_t request_number) const { return request_number % every == 0; }
};

const std::vector<FaultKind>& FaultKinds();
const FaultKind* FindFaultKind(const std::string& name);

// Parses KIND[:ARG][@N]; throws ConfigError with a clear message.
FaultRule ParseFaultRule(const std::string& text);

// Runs the rules that apply to this request on the answer, stage by stage.
// Returns the names of the faults applied, comma separated ("" when none).
std::string ApplyFaults(const std::vector<FaultRule>& rules, uint32_t request_number,
                        const std::vector<uint8_t>& request, Answer& answer, FaultStage stage);

// Whether the request is carried out: false when an applying rule forbids it.
bool RequestExecutes(const std::vector<FaultRule>& rules, uint32_t request_number);

}  // namespace mbsim
