/*
 * Builds easihost's command line, binding each option to a field of the given HostOptions. Numeric
 * options carry bounds, e.g. a rate from 1 to 1000000 Hz, and --bench is an action that sets two
 * fields at once.
 */
#include "host_options.h"

#include "command_line.h"

// The --bench action captures o, so *o must outlive the returned CommandLine.
CommandLine hostCommandLine(HostOptions* o) {
  return CommandLine(
      "easihost",
      "Loads the EASI driver, aggregates it with its own callback object, prints what it\n"
      "reports, and streams: a tone or a WAV file to every output, the inputs to a WAV file.",
      {option::text("--driver", "MODULE", &o->driver,
                    "driver module (default tx_ve.dll, found beside easihost)"),
       option::number("--seconds", "S", 0, 86400, &o->seconds,
                      "stream for S seconds, {range}, 0 to only describe (default 2)"),
       option::integer("--rate", "HZ", 1, 1000000, &o->rate,
                       "sample rate, one the driver offers (default 48000)"),
       option::integer("--buffer-size", "N", 1, 1 << 20, &o->bufferSize,
                       "store N frames as the EASI buffer size before opening"),
       option::number("--tone", "HZ", 0, 1000000, &o->toneHz, "sine tone frequency (default 1000)"),
       option::number("--level", "DB", -200, 200, &o->toneDb,
                      "tone level below full scale (default -6)"),
       option::text("--play", "FILE.wav", &o->playPath,
                    "play a WAV file (8/16/24/32-bit PCM) instead of the tone"),
       option::text("--record", "FILE.wav", &o->recordPath,
                    "record every input to a 32-bit WAV file"),
       option::text("--played", "FILE.wav", &o->playedPath,
                    "also write what was sent to the outputs"),
       option::flag("--panel", &o->panel, "open the driver's control panel after opening"),
       option::flag("--brief", &o->describe, false, "skip the channel and descriptor listing"),
       option::action(
           "--bench",
           [o] {
             // The driver description is skipped as with --brief; stream then plays silence and
             // records nothing.
             o->bench = true;
             o->describe = false;
           },
           "silence out, no recording, one BENCH line of figures")});
}
