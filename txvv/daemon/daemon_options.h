// txvvd's command line.
#pragma once

#include "../card/card_options.h"

#include <string>

class CommandLine;

namespace txvv {

struct DaemonOptions {
  CardOptions card;
  std::string socketPath;  // empty: the default place
  bool status = false;
  bool help = false;
  bool onDemand = false;
  int lingerMs = -1;  // exit once no handle has been open this long; -1: never
  bool loopback = false;  // every input not named loops back the output of its number
  bool lively = false;    // every input not named plays a demo signal
};

// The command line that fills *options; once parsed, the inputs not named get the signals
// --loopback and --lively ask for, and every signal and capture is checked against the card.
CommandLine daemonCommandLine(DaemonOptions* options);

// The same, for callers without a terminal: false with *error set for a command line that
// cannot be used; options->help after --help.
bool parseDaemonOptions(int argc, char** argv, DaemonOptions* options, std::string* error);

}  // namespace txvv
