#pragma once

// Overwrites, in place, the password given with "/password:" in the process's
// arguments, so that other users' process lists (/proc/<pid>/cmdline) do not
// show it. The password runs to the end of the command line, so everything
// after the switch goes: the rest of that argument and every later one.
// `argv` holds the process's own argument strings; call it first thing in
// main, after taking the copy the program goes on with.
void WipeCommandLinePassword(int argc, char **argv);
