#pragma once

// Sets up the interface library: registers the interface resources and icons compiled into it and the
// classes its layouts name, and connects the layers that the lower ones cannot reach (the manager's tools
// list, the update-all row's tool). Call once, after the application object exists and before the first
// window is loaded.
void fwInitInterface();
