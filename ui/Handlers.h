// The main window's event handlers and the state kept between events. The
// handlers only put the work in order; the pipelines and the components do it.
#pragma once

#include "platform/ByteBuffer.h"
#include "platform/Text.h"
#include "ui/MainForm.h"

namespace bootlume {

// The one firmware image held between events; empty until the first drop.
extern ByteBuffer LoadedImage;

// The window and its controls exist, the window is not shown yet: registers
// the drop target, switches on files and prepares the work area.
void OnWindowCreated(MainForm& form);

// The window is about to go while its controls still exist.
void OnWindowDestroying(MainForm& form);

// A drop of files: `path` names one file, or several each followed by CR LF.
// Loads the file (the old image goes in any case) and shows its boot picture;
// a message says why when nothing can be loaded or shown.
void OnGotFile(MainForm& form, const Text& path);

// "打开jpg图片": replaces the boot picture with a chosen picture and writes
// "已修改.BIN" beside it. The loaded image changes only when all of that
// succeeded; otherwise the failure box says why, and nothing is written.
void OnOpenPictureClicked(MainForm& form);

// "保存图片": writes the shown picture's bytes to "图片.jpg" in the chosen folder.
// With no picture shown it says so and writes nothing.
void OnSavePictureClicked(MainForm& form);

// "保存文件": writes the loaded image to "已修改.BIN" in the chosen folder.
// With no image loaded it says so and writes nothing. Either save asks before
// it replaces an existing file of its fixed name, and says why a write failed.
void OnSaveImageClicked(MainForm& form);

// The end handler: releases the globals, once, after the event loop.
void ReleaseGlobals();

}  // namespace bootlume
