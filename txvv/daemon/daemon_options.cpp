/*
 * Turns txvvd's command-line text into DaemonOptions and the CardOptions inside them. Small
 * parsers (number, decimal, split) feed per-option parsers for rates, signals, S/PDIF changes,
 * captures and refused codes. CommandLine calls these through lambdas bound to the card options.
 * Once every option is read, finish fills the inputs not named from --lively and --loopback, then
 * checks each signal and capture against the card's channel counts. parseDaemonOptions runs the
 * same line for callers without a terminal.
 */
#include "daemon_options.h"

#include "../wire/txvv_wire.h"
#include "command_line.h"

#include <errno.h>
#include <stdlib.h>

namespace txvv {

namespace {

// Bounds both --linger and the MS of --spdif-change; 86400000 also fits in the int lingerMs.
constexpr uint32_t kMostMs = 86400000;  // a day: the longest time an option takes
// --routing takes 0 to kRoutingModes - 1, matching the five modes its help text names.
constexpr uint32_t kRoutingModes = 5;

// Parses a whole number in 0..max through option::parseWhole, so hexadecimal with 0x works too.
// Its error text is dropped because each caller writes its own message. *value is written only on
// success, and the cast is lossless because max never exceeds 0xFFFFFFFF.
bool number(const std::string& text, uint32_t max, uint32_t* value) {
  long long parsed = 0;
  std::string ignored;
  if (!option::parseWhole(text, 0, max, &parsed, &ignored)) return false;
  *value = uint32_t(parsed);
  return true;
}

// Rejects empty text, trailing characters, range errors (errno) and NaN, which is the only value
// unequal to itself. "inf" passes here, but every caller's range check then rejects it. *value is
// written even when this returns false.
bool decimal(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = strtod(text.c_str(), &end);
  return errno == 0 && *end == '\0' && *value == *value;
}

// Always returns at least one part, and empty pieces are kept: "a::b" gives {"a", "", "b"}, and ""
// gives {""}. On the last piece at is npos, so substr takes the rest of the text.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Joins the supported rates as "9600, 11025, ..., 96000" for error messages.
std::string rateList() {
  std::string list;
  for (uint32_t rate : kSupportedRates) list += (list.empty() ? "" : ", ") + std::to_string(rate);
  return list;
}

// Non-numeric text and an unsupported number get the same message listing the accepted rates.
bool parseRate(const std::string& text, uint32_t* rate, std::string* error) {
  if (!number(text, 0xFFFFFFFF, rate) || !isSupportedRate(*rate)) {
    *error = "expected one of " + rateList() + ", got '" + text + "'";
    return false;
  }
  return true;
}

// Cuts off the first ",clip:" suffix (6 characters) before splitting the body on ':'. For
// "noise:-30,clip:3:44100", the body is "noise:-30" and the burst is 3 full-scale samples every
// 44100. EVERY must be non-zero and at least LENGTH, and both must be at most 2^30. On failure
// *setup may already be partly written.
bool parseSignal(const std::string& text, SignalSetup* setup, std::string* error) {
  std::string body = text;
  size_t comma = text.find(",clip:");
  if (comma != std::string::npos) {
    body = text.substr(0, comma);
    auto clip = split(text.substr(comma + 6), ':');
    if (clip.size() != 2 || !number(clip[0], 1u << 30, &setup->clipLength) ||
        !number(clip[1], 1u << 30, &setup->clipEvery) || setup->clipEvery == 0 ||
        setup->clipLength > setup->clipEvery) {
      *error = "bad clip burst in '" + text + "' (LENGTH:EVERY, LENGTH <= EVERY)";
      return false;
    }
  }
  std::vector<std::string> parts = split(body, ':');
  // parts always has an element because split never returns an empty vector.
  const std::string& kind = parts[0];
  bool ok = true;
  // Each kind takes a fixed number of parts. Fields that are left out keep the SignalSetup
  // defaults, such as 1000 Hz and -20 dB for a sine.
  if (kind == "silence" && parts.size() == 1) {
    setup->kind = SignalSetup::Silence;
  } else if (kind == "sine" && parts.size() <= 3) {
    setup->kind = SignalSetup::Sine;
    // Frequency must lie in [0, 1e6) Hz, and level in (-200, 0] dB below full scale.
    if (parts.size() > 1) ok = decimal(parts[1], &setup->frequency) && setup->frequency >= 0 && setup->frequency < 1e6;
    if (ok && parts.size() > 2) ok = decimal(parts[2], &setup->levelDb) && setup->levelDb <= 0 && setup->levelDb > -200;
  } else if (kind == "noise" && parts.size() <= 2) {
    setup->kind = SignalSetup::Noise;
    if (parts.size() > 1) ok = decimal(parts[1], &setup->levelDb) && setup->levelDb <= 0 && setup->levelDb > -200;
  } else if (kind == "wav" && (parts.size() == 2 || parts.size() == 3) && !parts[1].empty()) {
    setup->kind = SignalSetup::Wav;
    setup->path = parts[1];
    if (parts.size() == 3) ok = number(parts[2], 255, &setup->wavChannel);
  } else if (kind == "loop" && parts.size() == 2) {
    setup->kind = SignalSetup::Loop;
    // Bounded only by kMaxChannels here; finish checks it against the card's actual outputs.
    ok = number(parts[1], kMaxChannels - 1, &setup->loopOutput);
  } else {
    ok = false;
  }
  if (!ok) *error = "bad signal '" + text + "' (see --help)";
  return ok;
}

// Splits at the first '=': "2=sine:440" gives channel 2 and rest "sine:440", and later '='
// characters stay in rest. An empty rest is refused. *rest is set even when the channel number is
// bad.
bool channelAssignment(const std::string& text, uint32_t* channel, std::string* rest) {
  size_t equals = text.find('=');
  if (equals == std::string::npos) return false;
  *rest = text.substr(equals + 1);
  return number(text.substr(0, equals), kMaxChannels - 1, channel) && !rest->empty();
}

// Rate 0 means the input goes away. Times may repeat but not decrease: 100:48000 then 100:0 is
// accepted, while 200 then 100 is refused. Accepted changes are appended in the order given.
bool addSpdifChange(const std::string& text, CardOptions* card, std::string* error) {
  auto parts = split(text, ':');
  SpdifChange change{};
  if (parts.size() != 2 || !number(parts[0], kMostMs, &change.afterMs) ||
      !number(parts[1], 0xFFFFFFFF, &change.rate) ||
      (change.rate != 0 && !isSupportedRate(change.rate))) {
    *error = "expected MS:HZ, MS up to " + std::to_string(kMostMs) + ", HZ 0 or one of " +
             rateList() + ", got '" + text + "'";
    return false;
  }
  if (!card->spdifChanges.empty() && card->spdifChanges.back().afterMs > change.afterMs) {
    *error = "times must not go back, got '" + text + "'";
    return false;
  }
  card->spdifChanges.push_back(change);
  return true;
}

bool addSignal(const std::string& text, CardOptions* card, std::string* error) {
  uint32_t input;
  std::string setup;
  if (!channelAssignment(text, &input, &setup)) {
    *error = "expected IN=SIGNAL, got '" + text + "'";
    return false;
  }
  SignalSetup signal;
  if (!parseSignal(setup, &signal, error)) return false;
  // A later --signal for the same input replaces the earlier one.
  card->signals[input] = signal;
  return true;
}

bool addCapture(const std::string& text, CardOptions* card, std::string* error) {
  uint32_t output;
  std::string path;
  if (!channelAssignment(text, &output, &path)) {
    *error = "expected OUT=PATH, got '" + text + "'";
    return false;
  }
  // The path is stored unchecked; the output number is checked against the card in finish.
  card->captures[output] = path;
  return true;
}

// "0x220058,0x22005C" yields two codes. An empty entry, as from a trailing comma, fails number.
// Repeated codes collapse in the set.
bool addRefusedCodes(const std::string& text, CardOptions* card, std::string* error) {
  for (const std::string& code : split(text, ',')) {
    uint32_t value = 0;
    if (!number(code, 0xFFFFFFFF, &value)) {
      *error = "expected request codes such as 0x220058, got '" + code + "'";
      return false;
    }
    card->refusedCodes.insert(value);
  }
  return true;
}

// What --loopback and --lively add, and the checks of signals and captures against the card.
bool finish(DaemonOptions* options, std::string* error) {
  CardOptions& card = options->card;
  // Runs before --loopback and fills every input not named. With both flags, loopback therefore
  // finds nothing left to fill.
  if (options->lively) {
    static const char* setups[] = {"sine:440:-9", "sine:554.37:-14", "noise:-30,clip:3:44100",
                                  "sine:1000:-20"};
    for (uint32_t i = 0; i < card.inputs; ++i) {
      if (card.signals.count(i)) continue;
      SignalSetup signal;
      // Setups repeat every four inputs: input 5 gets setups[1]. The result is ignored because
      // these fixed strings always parse.
      parseSignal(setups[i % 4], &signal, error);
      card.signals[i] = signal;
    }
  }
  if (options->loopback) {
    // Only inputs that have an output of the same number: with 6 inputs and 4 outputs, inputs 0 to
    // 3 loop back.
    for (uint32_t i = 0; i < card.inputs && i < card.outputs; ++i) {
      if (card.signals.count(i)) continue;
      SignalSetup signal;
      signal.kind = SignalSetup::Loop;
      signal.loopOutput = i;
      card.signals[i] = signal;
    }
  }
  // Runs after the fill steps. It catches --signal inputs up to kMaxChannels - 1 that exceed
  // --inputs, and loop outputs beyond --outputs.
  for (auto& [input, signal] : card.signals) {
    if (input >= card.inputs) {
      *error = "--signal for input " + std::to_string(input) + ", but the card has " +
               std::to_string(card.inputs) + " inputs";
      return false;
    }
    if (signal.kind == SignalSetup::Loop && signal.loopOutput >= card.outputs) {
      *error = "input " + std::to_string(input) + " loops back output " +
               std::to_string(signal.loopOutput) + ", which does not exist";
      return false;
    }
  }
  for (auto& [output, path] : card.captures) {
    if (output >= card.outputs) {
      *error = "--capture for output " + std::to_string(output) + ", which does not exist";
      return false;
    }
  }
  // --on-demand without --linger lingers 5000 ms. An explicit --linger, even 0, is kept because it
  // is no longer negative.
  if (options->onDemand && options->lingerMs < 0) options->lingerMs = 5000;
  return true;
}

}  // namespace

// Each callback captures pointers into *o, so *o must outlive the returned CommandLine and its
// parse. into adapts the add* functions, and rate a target field, to the (text, error) form that
// option::custom takes.
CommandLine daemonCommandLine(DaemonOptions* o) {
  CardOptions* card = &o->card;
  auto into = [card](bool (*add)(const std::string&, CardOptions*, std::string*)) {
    return [card, add](const std::string& text, std::string* error) {
      return add(text, card, error);
    };
  };
  auto rate = [](uint32_t* target) {
    return [target](const std::string& text, std::string* error) {
      return parseRate(text, target, error);
    };
  };
  CommandLine line(
      "txvvd",
      "The simulated Vexa card and its TX_VV driver. Every process that opens \\\\.\\TX_VV.VXD\n"
      "talks to it through a Unix socket that only this user can open.",
      {option::text("--socket", "PATH", &o->socketPath,
                    "listen here (default: $VEXA_CARD, else $XDG_RUNTIME_DIR/vexa-card.sock,\n"
                    "else /tmp/vexa-<uid>/card)"),
       option::flag("--status", &o->status, "print the running card's state and exit"),
       option::flag("--on-demand", &o->onDemand,
                    "start in the background; exit once no handle has been open for the\n"
                    "linger time (this is how opening the device starts it)"),
       option::integer("--linger", "MS", 0, kMostMs, &o->lingerMs,
                       "with --on-demand: how long to stay without handles, {range}\n"
                       "(default 5000)"),

       option::heading("The card:"),
       option::integer("--inputs", "N", 1, kMaxChannels, &card->inputs,
                       "input channels, {range} (default 4; the last two are S/PDIF)"),
       option::integer("--outputs", "N", 1, kMaxChannels, &card->outputs,
                       "output channels, {range} (default 4; the last two are S/PDIF)"),
       option::integer("--min-buffer", "FRAMES", 1, kMaxHalfFrames, &card->minBufferFrames,
                       "the smallest half buffer and the step of all sizes, {range}\n"
                       "(default 32)"),
       option::custom("--rate", "HZ", rate(&card->rate), "internal clock rate (default 44100)"),
       option::custom("--spdif-rate", "HZ", rate(&card->spdifRate),
                      "an S/PDIF input is present at this rate (default 44100)"),
       option::flag("--no-spdif", &card->spdifPresent, false,
                    "no S/PDIF input (slaved means no clock: rate 0)"),
       option::custom("--spdif-change", "MS:HZ", into(addSpdifChange),
                      "MS after start the S/PDIF input changes to HZ (0: it goes away);\n"
                      "may be given several times, in order"),
       option::flag("--slave", &card->slaved, "start slaved to the S/PDIF input"),
       option::integer("--routing", "MODE", 0, kRoutingModes - 1, &card->routing,
                       "0 Normal, 1 4x4, 2 Converter, 3 Normal + S/PDIF, 4 4x4 + S/PDIF"),

       option::heading("Signals (inputs not named are silent):"),
       option::custom("--signal", "IN=SIGNAL", into(addSignal),
                      "input IN plays SIGNAL (see below); may be given for several inputs"),
       option::flag("--loopback", &o->loopback,
                    "every input loops back the output of the same number"),
       option::flag("--lively", &o->lively, "a lively demo signal on every input"),
       option::custom("--capture", "OUT=PATH", into(addCapture),
                      "record what output OUT plays to a 32-bit WAV file"),

       option::heading("Meter:"),
       option::integer("--meter-block", "FRAMES", kMinMeterBlockFrames, kMaxMeterBlockFrames,
                       &card->meterBlockFrames,
                       "samples per channel in each meter block, {range}\n(default: rate / 25)"),
       option::integer("--meter-slots", "N", 1, wire::kMaxMeterSlots, &card->meterSlots,
                       "blocks a meter client may hold unacknowledged, {range} (default 8)"),

       option::heading("Counters and faults:"),
       option::integer("--sample-count-start", "N", 0, 0xFFFFFFFF, &card->sampleCountStart,
                       "start value of the 32-bit sample counter (default 0)"),
       option::custom(
           "--ms-start", "N",
           [card](const std::string& text, std::string* error) {
             // A custom option so that msStartSet records an explicit value; an explicit 0 is then
             // distinguished from the default.
             long long value = 0;
             if (!option::parseWhole(text, 0, 0xFFFFFFFF, &value, error)) return false;
             card->msStart = uint32_t(value);
             card->msStartSet = true;
             return true;
           },
           "the millisecond clock reads N when txvvd starts (default: the\n"
           "system's monotonic milliseconds)"),
       option::integer("--version-word", "N", 0, 0xFFFFFFFF, &card->versionWord,
                       "the word the version request answers (default 0)"),
       option::flag("--refuse-stream", &card->streamFault, StreamFault::Refuse,
                    "the stream request fails"),
       option::flag("--empty-stream", &card->streamFault, StreamFault::Empty,
                    "the stream request succeeds with 0 bytes"),
       option::custom("--refuse", "CODE[,CODE..]", into(addRefusedCodes),
                      "requests with these codes fail (e.g. 0x220058)"),
       option::flag("--unsupported-hardware", &card->unsupportedHardware,
                    "the information record rejects the hardware (offset 8 non-zero)"),
       option::integer("--rt-priority", "N", 0, 99, &card->rtPriority,
                       "SCHED_FIFO priority of the clock thread, {range}, 0 for normal\n"
                       "(default 70)")},
      "SIGNAL is one of\n"
      "  silence                  nothing\n"
      "  sine[:HZ[:DBFS]]         a sine tone (default 1000 Hz, -20 dBFS)\n"
      "  noise[:DBFS]             noise (default -20 dBFS)\n"
      "  wav:PATH[:CHANNEL]       a WAV file (integer PCM), looped\n"
      "  loop:OUT                 the samples output OUT plays, bit-exact\n"
      "optionally followed by ,clip:LENGTH:EVERY: LENGTH full-scale samples (0x7FFFFFFF) at the\n"
      "start of every EVERY samples.\n"
      "\n"
      "Numbers may be given in hexadecimal with 0x.");
  // finish runs only after all options are parsed, so the flags and channel counts it reads are
  // final whatever their order on the command line.
  line.whenParsed([o](std::string* error) { return finish(o, error); });
  return line;
}

// Returns false only on Error, with the message copied into *error. After --help it returns true
// and sets options->help.
bool parseDaemonOptions(int argc, char** argv, DaemonOptions* options, std::string* error) {
  CommandLine line = daemonCommandLine(options);
  CommandLine::Outcome outcome = line.parse(argc, argv);
  if (outcome == CommandLine::Error) *error = line.error();
  options->help = outcome == CommandLine::Help;
  return outcome != CommandLine::Error;
}

}  // namespace txvv
