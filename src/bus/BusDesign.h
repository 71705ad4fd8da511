#pragma once

// How the console drives the bus. The console always runs the defaults; the
// wire benchmark sets the former designs in code to measure them beside it.
// Nothing here is read from the environment: a user's shell cannot change it.
struct BusDesign {
    bool ownThread = true;    // false: the bus runs on the UI thread
    bool wirePerByte = false; // true: one byte per send event instead of one write a frame
};
