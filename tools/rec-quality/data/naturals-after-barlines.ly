\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% In one flat, notes with their own natural right after a barline, a
% quarter and a half, each followed by a B flat the key gives: no natural
% cancels the key.
\relative c'' {
  \clef treble \key f \major \time 3/4
  a4 g f | b4 c d | bes2 a4 | b2 a4 | bes2. | g4 b c | bes2 a4 | f2. \bar "|."
}
