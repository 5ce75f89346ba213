#include "fault.h"

#include <algorithm>
#include <utility>

#include "config_error.h"

namespace mbsim {
namespace {

using Bytes = std::vector<uint8_t>;

// Garbage is deterministic so that runs and tests repeat.
Bytes Garbage(int n) {
  Bytes bytes;
  uint8_t x = 0xA5;
  for (int i = 0; i < n; ++i) {
    bytes.push_back(x);
    x = static_cast<uint8_t>(x * 5 + 0x3B);
  }
  return bytes;
}

bool IsRead(uint8_t function) { return function >= 1 && function <= 4; }
bool IsWrite(uint8_t function) { return function == 5 || function == 6 || function == 15 || function == 16; }

void Silent(Answer& a, const Bytes&, int) { a.silent = true; }
void StationOnly(Answer& a, const Bytes&, int) { a.bytes.resize(1); }
void GarbageBefore(Answer& a, const Bytes&, int n) {
  Bytes g = Garbage(n);
  a.bytes.insert(a.bytes.begin(), g.begin(), g.end());
}
void GarbageAfter(Answer& a, const Bytes&, int n) {
  Bytes g = Garbage(n);
  a.bytes.insert(a.bytes.end(), g.begin(), g.end());
}
void Truncate(Answer& a, const Bytes&, int n) {
  a.bytes.resize(a.bytes.size() > static_cast<size_t>(n) ? a.bytes.size() - n : 0);
}
void BadCrc(Answer& a, const Bytes&, int) {
  if (a.bytes.size() >= 2) a.bytes[a.bytes.size() - 2] ^= 0xFF;
}
void SwapCrc(Answer& a, const Bytes&, int) {
  if (a.bytes.size() >= 2) std::swap(a.bytes[a.bytes.size() - 2], a.bytes[a.bytes.size() - 1]);
}
void WrongFunction(Answer& a, const Bytes&, int) {
  if (a.bytes.size() >= 2) a.bytes[1] ^= 0x01;
}
void WrongStation(Answer& a, const Bytes&, int) {
  if (!a.bytes.empty()) a.bytes[0] = static_cast<uint8_t>(a.bytes[0] + 1);
}
void Exception(Answer& a, const Bytes& request, int code) {
  a.bytes = {request[0], static_cast<uint8_t>(request[1] | 0x80), static_cast<uint8_t>(code)};
}
// The byte count of a read answer no longer matches the quantity asked for.
void BadCount(Answer& a, const Bytes& request, int) {
  if (IsRead(request[1]) && a.bytes.size() >= 3 && !(a.bytes[1] & 0x80)) ++a.bytes[2];
}
// A read answer carries n more registers (03, 04) or n more bytes of bits
// (01, 02) than asked for, with the byte count to match.
void Long(Answer& a, const Bytes& request, int n) {
  if (!IsRead(request[1]) || a.bytes.size() < 3 || (a.bytes[1] & 0x80)) return;
  const int extra = request[1] >= 3 ? 2 * n : n;
  const int count = std::min(255, a.bytes[2] + extra);
  a.bytes.resize(3 + static_cast<size_t>(count), 0x00);
  a.bytes[2] = static_cast<uint8_t>(count);
}
// A write answer echoes another value or quantity than the request's.
void BadEcho(Answer& a, const Bytes& request, int) {
  if (IsWrite(request[1]) && a.bytes.size() >= 6 && !(a.bytes[1] & 0x80)) a.bytes[5] ^= 0x01;
}
void Delay(Answer& a, const Bytes&, int ms) { a.delay_ms += ms; }
void Gap(Answer& a, const Bytes&, int ms) { a.gap_ms = ms; }
void Late(Answer& a, const Bytes&, int) { a.late = true; }
void Stall(Answer& a, const Bytes&, int ms) { a.stall_ms = ms; }

const std::vector<FaultKind> kKinds = {
    {"silent", FaultStage::Frame, false, 0, 0, false, "no answer, the request is not carried out", Silent},
    {"station-only", FaultStage::Wire, false, 0, 0, true, "only the station byte of the answer", StationOnly},
    {"garbage", FaultStage::Wire, true, 3, 255, true, "N bytes of garbage before the answer (3)", GarbageBefore},
    {"trailing", FaultStage::Wire, true, 3, 255, true, "N bytes of garbage after a good answer (3)", GarbageAfter},
    {"truncate", FaultStage::Wire, true, 1, 255, true, "the last N bytes of the answer are dropped (1)", Truncate},
    {"bad-crc", FaultStage::Wire, false, 0, 0, true, "the first CRC byte is inverted", BadCrc},
    {"swap-crc", FaultStage::Wire, false, 0, 0, true, "the two CRC bytes are exchanged", SwapCrc},
    {"wrong-function", FaultStage::Frame, false, 0, 0, true, "function code with its lowest bit flipped", WrongFunction},
    {"wrong-station", FaultStage::Frame, false, 0, 0, true, "the station byte plus one", WrongStation},
    {"exception", FaultStage::Frame, true, 4, 255, false, "exception answer with code N (4), not carried out", Exception},
    {"bad-count", FaultStage::Frame, false, 0, 0, true, "read answers: byte count one more than the data", BadCount},
    {"long", FaultStage::Frame, true, 10, 127, true, "read answers: N more registers (bits: bytes) than asked (10)", Long},
    {"bad-echo", FaultStage::Frame, false, 0, 0, true, "write answers: lowest bit of the echoed value flipped", BadEcho},
    {"delay", FaultStage::Timing, true, 500, 600000, true, "wait N ms before answering (500)", Delay},
    {"gap", FaultStage::Timing, true, 5, 60000, true, "pause N ms between answer bytes (5)", Gap},
    {"stall", FaultStage::Timing, true, 500, 600000, true, "half the answer, N ms of silence, the rest (500)", Stall},
    {"late", FaultStage::Timing, false, 0, 0, true, "the answer is held and sent before the next answer", Late},
};

}  // namespace

const std::vector<FaultKind>& FaultKinds() { return kKinds; }

const FaultKind* FindFaultKind(const std::string& name) {
  for (const FaultKind& kind : kKinds)
    if (name == kind.name) return &kind;
  return nullptr;
}

FaultRule ParseFaultRule(const std::string& text) {
  FaultRule rule;
  std::string body = text;
  const size_t at = body.find('@');
  if (at != std::string::npos) {
    rule.every = static_cast<uint32_t>(ParseNumber(body.substr(at + 1), 1, 1000000000, "fault period after '@'"));
    body.resize(at);
  }
  const size_t colon = body.find(':');
  const std::string name = body.substr(0, colon);
  rule.kind = FindFaultKind(name);
  if (!rule.kind) {
    std::string known;
    for (const FaultKind& kind : kKinds) known += std::string(known.empty() ? "" : ", ") + kind.name;
    throw ConfigError("unknown fault kind '" + name + "' (known: " + known + ")");
  }
  rule.arg = rule.kind->default_arg;
  if (colon != std::string::npos) {
    if (!rule.kind->takes_arg) throw ConfigError("fault '" + name + "' takes no argument");
    rule.arg = static_cast<int>(ParseNumber(body.substr(colon + 1), 0, rule.kind->max_arg, "argument of fault '" + name + "'"));
  }
  return rule;
}

std::string ApplyFaults(const std::vector<FaultRule>& rules, uint32_t request_number, const Bytes& request,
                        Answer& answer, FaultStage stage) {
  std::string names;
  for (const FaultRule& rule : rules) {
    if (rule.kind->stage != stage || !rule.AppliesTo(request_number)) continue;
    rule.kind->apply(answer, request, rule.arg);
    names += std::string(names.empty() ? "" : ",") + rule.kind->name;
  }
  return names;
}

bool RequestExecutes(const std::vector<FaultRule>& rules, uint32_t request_number) {
  return std::all_of(rules.begin(), rules.end(),
                     [&](const FaultRule& r) { return r.kind->executes || !r.AppliesTo(request_number); });
}

}  // namespace mbsim
