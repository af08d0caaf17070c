\version "2.24.0"
\paper { indent = 0 ragged-right = ##t }
\header { tagline = ##f }
% Slashed grace eighths before a note, alone and inside a beamed group.
% The music of slashed-graces-drawn.musicxml, whose page is drawn from that
% file: this source's MIDI plays the grace notes short, as grace notes.
\score {
  \new Staff { \clef treble \time 4/4
    c''4 e'16[ f'16 \acciaccatura a'8 g'8] c''4 d''8[ \acciaccatura f''8 e''8] |
    f'4 \acciaccatura b'8 a'4 g'8[ \acciaccatura b'8 a'8] e'4 |
    d''16[ c''16 b'16 a'16] \acciaccatura c''8 b'2 r4 | }
  \layout { }
}
