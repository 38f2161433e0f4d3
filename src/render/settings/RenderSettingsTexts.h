#pragma once

#include <QString>

class Project;

// The texts of the render setting screens, apart from the widgets so that they can be checked
// on their own. `compact` is the compact vertical size class.
namespace RenderSettingsTexts {

// "(1 Frame)", "(12 Frames, 2 Loops)", "(3 Frames, Loop to End of Audio)": the frames and loops
// part of the FPS screen's small line.
QString framesAndLoops(Project* project);
// The FPS screen's small line: the movie length and framesAndLoops; " " for a project without frames.
QString fpsSmallText(Project* project, bool compact);
// "24 FPS".
QString fpsLargeText(Project* project);
// The quality screen's small line for the display value 1 ... 100: the render's bit rate in
// Mbps, "35.30 Mbps" for 70.
QString qualityMbpsText(int displayValue);
// The whole HTML page under the loop wheels: the loop count and, with frames, the movie length.
QString loopsHTML(Project* project, bool compact);
// The movie length in whole seconds for the loop switch's value, the project's own flag left as
// it was.
int movieSecondsWithLoopToEndOfAudio(Project* project, bool loopToEndOfAudio);

} // namespace RenderSettingsTexts
