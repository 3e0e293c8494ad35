// Marks a text that a window shows to the operator although it is made below
// the windows (a site's state, the reason a download failed). The text is
// unchanged: the layers below stay English, and the run log with them; the
// window that shows the text translates it, and the translation file's scan
// (MultiPylon/shell/lang/update_ts.py) takes every text so marked.
#pragma once

#define SHOWN_TEXT(text) text
