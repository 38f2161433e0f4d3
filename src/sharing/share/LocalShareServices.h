#pragma once

// The share services that keep the item on this machine or hand it to its programs: Photos,
// e-mail and other apps, registered with the dispatcher. Main thread.
namespace LocalShareServices {
void registerWithDispatcher();
} // namespace LocalShareServices
