#pragma once

// The main frame's playing MIDI document: whichever MIDI document is current
// when a message of the timer library arrives.

class IPlayingMidiDoc;

IPlayingMidiDoc& AppMidiDocLink();
