// txvvd's command line: values are checked, and the demo and test shorthands expand.
#include "daemon/daemon_options.h"

#include "command_line.h"

#include <gtest/gtest.h>

using namespace txvv;

namespace {

// Puts the program name first as argv[0]; args is a copy owned by this call, so the char pointers
// into it stay valid while parseDaemonOptions runs.
bool parse(std::vector<std::string> args, DaemonOptions* options, std::string* error) {
  args.insert(args.begin(), "txvvd");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  return parseDaemonOptions(int(argv.size()), argv.data(), options, error);
}

}  // namespace

TEST(DaemonOptions, ValuesAreParsedAndChecked) {
  DaemonOptions options;
  std::string error;
  // One line uses every kind of value: separate and = forms, a hex start count, a comma list of
  // codes, a signal with a clip suffix and two S/PDIF changes in rising time order.
  ASSERT_TRUE(parse({"--inputs", "8", "--outputs=6", "--min-buffer", "64", "--rate", "96000",
                     "--sample-count-start", "0xFFFFFF00", "--refuse", "0x220058,0x2200A4",
                     "--signal", "1=sine:440:-6,clip:3:100", "--signal=2=loop:5",
                     "--capture", "0=/tmp/x.wav", "--spdif-change", "500:48000",
                     "--spdif-change", "900:0"},
                    &options, &error))
      << error;
  const CardOptions& card = options.card;
  EXPECT_EQ(card.inputs, 8u);
  EXPECT_EQ(card.outputs, 6u);
  EXPECT_EQ(card.minBufferFrames, 64u);
  EXPECT_EQ(card.rate, 96000u);
  // 0xFFFFFF00 fits in 32 bits, while 0x100000000 among the refused lists is one past that range.
  EXPECT_EQ(card.sampleCountStart, 0xFFFFFF00u);
  // The two hex codes given as one comma list arrive as a set.
  EXPECT_EQ(card.refusedCodes, (std::set<uint32_t>{0x220058, 0x2200A4}));
  EXPECT_EQ(card.signals.at(1).kind, SignalSetup::Sine);
  EXPECT_DOUBLE_EQ(card.signals.at(1).frequency, 440.0);
  EXPECT_DOUBLE_EQ(card.signals.at(1).levelDb, -6.0);
  EXPECT_EQ(card.signals.at(1).clipLength, 3u);
  EXPECT_EQ(card.signals.at(1).clipEvery, 100u);
  EXPECT_EQ(card.signals.at(2).loopOutput, 5u);
  EXPECT_EQ(card.captures.at(0), "/tmp/x.wav");
  ASSERT_EQ(card.spdifChanges.size(), 2u);
  EXPECT_EQ(card.spdifChanges[1].rate, 0u);

  // Each list must be refused with a message; the S/PDIF pair is the accepted one in reverse time
  // order, and --linger is refused when given alone.
  for (std::vector<std::string> bad :
       {std::vector<std::string>{"--inputs", "41"}, {"--inputs", "0"}, {"--rate", "8000"},
        {"--rate", "-44100"}, {"--min-buffer", "40000"}, {"--signal", "0=sine:x"},
        {"--signal", "4=sine"}, {"--signal", "0=loop:4"}, {"--signal", "0=square"},
        {"--signal", "0=sine,clip:5:2"}, {"--capture", "9=/tmp/a.wav"}, {"--routing", "5"},
        {"--meter-block", "16"}, {"--meter-slots", "65"}, {"--spdif-change", "900:0", "--spdif-change", "500:48000"},
        {"--refuse", "zz"}, {"--linger"}, {"--frobnicate"}, {"--sample-count-start", "0x100000000"}}) {
    // A fresh DaemonOptions for every case keeps values from one parse out of the next.
    DaemonOptions rejected;
    EXPECT_FALSE(parse(bad, &rejected, &error)) << bad[0] << " " << (bad.size() > 1 ? bad[1] : "");
    EXPECT_FALSE(error.empty());
  }
}

TEST(DaemonOptions, LoopbackAndLivelyFillOnlyTheInputsNotNamed) {
  DaemonOptions options;
  std::string error;
  // Four inputs, two outputs and input 0 named: --loopback leaves input 0 with its noise and fills
  // input 1 with a loop of output 1.
  ASSERT_TRUE(parse({"--inputs", "4", "--outputs", "2", "--signal", "0=noise", "--loopback"},
                    &options, &error)) << error;
  EXPECT_EQ(options.card.signals.at(0).kind, SignalSetup::Noise);
  EXPECT_EQ(options.card.signals.at(1).kind, SignalSetup::Loop);
  EXPECT_EQ(options.card.signals.at(1).loopOutput, 1u);
  EXPECT_EQ(options.card.signals.count(2), 0u) << "no output 2 to loop back";

  DaemonOptions lively;
  // --lively is expected to fill four signals, and --on-demand sets lingerMs to 5000.
  ASSERT_TRUE(parse({"--lively", "--on-demand"}, &lively, &error));
  EXPECT_EQ(lively.card.signals.size(), 4u);
  EXPECT_EQ(lively.lingerMs, 5000);
}

// The parser every program shares, on a table of each kind; txvvd's options are its heaviest use.
TEST(CommandLine, EveryKindParsesAndRefusesAlike) {
  // An empty error means the arguments must parse and leave size at 64; --size=0x40 counts as 64,
  // and after -- the word -f is taken as FILE, not an option.
  struct Case {
    std::vector<std::string> args;
    const char* error;  // empty: parses
  } cases[] = {
      {{"--size", "64", "f"}, ""},
      {{"--size=0x40", "f"}, ""},
      {{"--size", "64", "--level", "-6", "--mode=hold", "--quiet", "--", "-f"}, ""},
      {{"--size", "31", "f"}, "prog: --size: expected a whole number from 32 to 32768, got '31'"},
      {{"--size", "64.5"}, "prog: --size: expected a whole number from 32 to 32768, got '64.5'"},
      {{"--size", "+64"}, "prog: --size: expected a whole number from 32 to 32768, got '+64'"},
      {{"--size="}, "prog: --size: expected a whole number from 32 to 32768, got ''"},
      {{"f", "--size"}, "prog: --size: missing value FRAMES"},
      {{"--level", "1"}, "prog: --level: expected a number from -200 to 0, got '1'"},
      {{"--level", "nan"}, "prog: --level: expected a number from -200 to 0, got 'nan'"},
      {{"--mode", "loud"}, "prog: --mode: expected ppm or hold, got 'loud'"},
      {{"--quiet=1"}, "prog: --quiet: takes no value"},
      {{"--frobnicate"}, "prog: unknown option '--frobnicate'"},
      {{"-x"}, "prog: unknown option '-x'"},
      {{"--size", "64", "f", "g"}, "prog: unexpected argument 'g'"},
      {{"--size", "64"}, "prog: missing FILE"},
      {{"f"}, "prog: --size is required"},
  };
  for (const Case& c : cases) {
    int32_t size = 0, mode = 0;
    double level = 0;
    bool quiet = false;
    std::string file;
    // Fresh targets and a fresh parser for each case; --size is mandatory and FILE is the one
    // positional argument.
    CommandLine line("prog", "",
                     {option::integer("--size", "FRAMES", 32, 32768, &size, "").mandatory(),
                      option::number("--level", "DB", -200, 0, &level, ""),
                      option::choice("--mode", {"ppm", "hold"}, &mode, ""),
                      option::flag("--quiet", &quiet, ""), option::text("FILE", "FILE", &file, "")});
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    // parse returns Run when the arguments are accepted and Error when they are refused, with the
    // text in error() matching the case exactly.
    EXPECT_EQ(line.parse(int(argv.size()), argv.data()),
              *c.error ? CommandLine::Error : CommandLine::Run)
        << c.args[0];
    EXPECT_EQ(line.error(), c.error) << c.args[0];
    if (!*c.error) {
      // Every accepted case sets size to 64, given in decimal or in hex.
      EXPECT_EQ(size, 64);
    }
  }
}
