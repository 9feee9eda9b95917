// The world's lists: actions (at most 50) with selection and ACT, objects (at most 1000)
// with selection and their events, MENU, VIEW, and the playlist of sounds (PLAY, CLOSE).
#pragma once

#include "state.h"

namespace zlt {

void addAction(const Variant* args, int count, const PreparedCode* code, int from, int to,
               bool tracksLines);
void runSingleLineAct(const PreparedLine& line, int index);  // ACT statement `index` of line
void clearActions();
int32_t findAction(TextView description);
void executeSelectedAction();
Text actionsToCode();

void addObject(const Variant* args, int count);
void removeObjectAt(int32_t index);
void removeAllObjects();
int32_t findObject(TextView name);

void playGameSound(TextView file, int32_t volume, bool record);
int32_t findPlaylistEntry(TextView file);
void refreshPlaylist();
void replayPlaylist();

// Statement handlers.
int stAddObj(Variant* args, int count, Text& jumpTarget, int extra);
int stDelAct(Variant* args, int count, Text& jumpTarget, int extra);
int stDelObj(Variant* args, int count, Text& jumpTarget, int extra);
int stKillObj(Variant* args, int count, Text& jumpTarget, int extra);
int stUnselect(Variant* args, int count, Text& jumpTarget, int extra);
int stMenu(Variant* args, int count, Text& jumpTarget, int extra);
int stView(Variant* args, int count, Text& jumpTarget, int extra);
int stPlay(Variant* args, int count, Text& jumpTarget, int extra);
int stClose(Variant* args, int count, Text& jumpTarget, int extra);  // CLOSE and CLOSE ALL

}  // namespace zlt
