/* A plug-in's message boxes reach the program that loaded it through one C
 * entry the program exports under this name; the plug-in looks it up in the
 * process. Without it (a program that shows no boxes) the plug-in logs the
 * text and takes the safe answer (OK for a plain box, else Cancel, No or
 * Abort as the box offers). The result is the button's identifier as in
 * common/platform/MsgBoxHook.h. */
#ifndef HOST_MSGBOX_API_H
#define HOST_MSGBOX_API_H

#define MP_HOST_MESSAGE_BOX "MpHostMessageBox"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*MpHostMessageBoxFn)(const char* text, const char* caption, unsigned type);

#ifdef __cplusplus
}
#endif

#endif /* HOST_MSGBOX_API_H */
