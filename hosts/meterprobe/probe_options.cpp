/*
 * Builds meterprobe's command line, binding each option to a field of the ProbeOptions the caller
 * passes, with the lowest and highest value each number accepts.
 */
#include "probe_options.h"

#include "command_line.h"

CommandLine probeCommandLine(ProbeOptions* o) {
  // The ballistics words are listed in the order ProbeOptions numbers the modes, 0 for PPM and 1
  // for peak hold.
  return CommandLine(
      "meterprobe", "Meters the card's two meter channels on the console, as Vexameter does.",
      {option::choice("--ballistics", {"ppm", "hold"}, &o->ballistics,
                      "PPM, or PPM with peak hold (default hold)"),
       option::integer("--clip-bits", "N", 1, 32, &o->clipBits,
                       "resolution at which clipping is judged, {range} (default 16)"),
       option::integer("--clip-count", "N", 1, INT32_MAX, &o->clipCount,
                       "longest clip run that lights a clip lamp, {range} (default 3)"),
       option::number("--seconds", "S", 0, 86400, &o->seconds,
                      "how long to meter, {range} (default 5)", /*aboveLow=*/true),
       option::integer("--interval", "MS", 50, 60000, &o->intervalMs,
                       "milliseconds between printed lines, {range} (default 250)")});
}
