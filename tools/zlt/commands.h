// The subcommands of the zlt tool. Each takes the arguments after its own name and
// returns the process exit status.
#pragma once

int cmdBuild(int argc, char** argv);  // zlt build SOURCE -o GAME.zlt [--encoding utf16|cp1251] [--old-format]
int cmdDump(int argc, char** argv);   // zlt dump GAME.zlt
int cmdRun(int argc, char** argv);    // zlt run GAME.zlt [--script FILE] [--json] [--virtual-clock]
int cmdPlay(int argc, char** argv);   // zlt play GAME.zlt
int cmdCheck(int argc, char** argv);  // zlt check GAME.zlt|SOURCE [--json] [--folder DIR]
