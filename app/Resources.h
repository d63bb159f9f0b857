#pragma once

// Registers the interface resources and icons compiled into the library. Call once, after the
// application object exists and before the first window is loaded.
void fwInitResources();
