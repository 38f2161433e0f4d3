#pragma once

namespace testsupport {

// How many times longer than written every bounded wait of a test may last: a loaded CI machine
// can be several times slower than the one a wait was written on (ctest sets
// FRAMEDESK_TEST_WAIT_SCALE; 1 when unset), and a wait that is met ends at once anyway.
int waitScale();

} // namespace testsupport
