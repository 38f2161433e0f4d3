#pragma once

class ManagedObjectContext;

// The camera's road on emulated USB webcams, MJPEG and YUYV at 1080p and 30 frames a second
// (through the real webcam code), beside the synthetic camera at the same size in the same run:
// photos per second sustained (the next shutter as soon as a photo is stored) and the main
// thread's time per photo (storing the frame with its preview and thumbnail).
void runWebcamComparison(ManagedObjectContext& context);
