/*
 * Builds asiohost's command-line parser, each option writing straight into a field of the
 * HostOptions passed in. Fields the command line leaves alone keep the defaults set in
 * HostOptions.
 */
#include "host_options.h"

#include "command_line.h"

// The parser keeps a pointer into *o, so o must outlive every handle call.
CommandLine hostCommandLine(HostOptions* o) {
  // The first word must be one of the four commands; the numeric options reject values outside the
  // ranges given, and --no-time-info sets timeInfo to false.
  return CommandLine(
      "asiohost",
      "An ASIO host for the drivers registered on this machine.\n"
      "\n"
      "Commands:\n"
      "  list                     the drivers under SOFTWARE\\ASIO\n"
      "  info                     what the driver reports\n"
      "  stream                   stream and print statistics\n"
      "  panel                    open the driver's control panel",
      {option::choice("COMMAND", {"list", "info", "stream", "panel"}, &o->command, ""),
       option::heading("Options:"),
       option::text("--driver", "NAME", &o->driverName,
                    "the driver's key name (default: the first one)")
           .alias('d'),
       option::number("--seconds", "S", 0.01, 3600, &o->seconds,
                      "streaming time, {range} (default 3)")
           .alias('t'),
       option::integer("--size", "FRAMES", 1, 1 << 20, &o->bufferSize,
                       "half-buffer size (default: the driver's preferred size)")
           .alias('b'),
       option::number("--rate", "HZ", 1, 1e6, &o->rate, "set this sample rate first").alias('r'),
       option::number("--tone", "HZ", 0, 1e5, &o->toneHz,
                      "tone on the outputs; output c plays HZ x (c + 1) (default 440)"),
       option::text("--play", "FILE.wav", &o->playPath, "play a WAV file to the outputs instead"),
       option::text("--record", "FILE.wav", &o->recordPath, "record all inputs"),
       option::text("--played", "FILE.wav", &o->playedPath, "write what was sent to the outputs"),
       option::number("--callback-ms", "MS", 0, 10000, &o->callbackMs,
                      "spend this long in every callback (a slow host)"),
       option::flag("--no-time-info", &o->timeInfo, false, "do not accept bufferSwitchTimeInfo"),
       option::flag("--positions", &o->positions, "print the sample position of every callback"),
       option::flag("--bench", &o->bench, "silence out, no recording, one BENCH line of figures")});
}
