#pragma once

// The share services that hand a frame or a movie to X, Facebook, Instagram and TikTok,
// registered with the dispatcher; they serve the movie share sheet and the frame shares alike.
// Main thread.
namespace SocialShareServices {
void registerWithDispatcher();
} // namespace SocialShareServices
