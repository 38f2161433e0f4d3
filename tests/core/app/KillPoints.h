#pragma once

// Counts the file-system steps (renames, links, removals, new folders, syncs) the process takes
// once armed. With FRAMEDESK_KILL_AT_STEP=n in the environment the process kills itself with
// SIGKILL right after its n-th step.
namespace KillPoints {
void arm();
long count();
} // namespace KillPoints
