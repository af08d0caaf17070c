\version "2.24.0"
\paper { indent = 0 ragged-right = ##t }
\header { tagline = ##f }
% Pairs of grace sixteenths before a note, each with its own flag. The
% music of unbeamed-grace-pairs-drawn.musicxml, whose page is drawn from
% that file: this source's MIDI plays the grace notes short, as grace notes.
\score {
  \new Staff { \clef treble \time 4/4 \autoBeamOff
    r4 \grace { e''16 d''16 } c''4 a'4 b'4 | g'4 \grace { b'16 a'16 } g'4 f'2 |
    c''4 d''4 \grace { f''16 e''16 } d''4 c''4 | a'2 \grace { c''16 b'16 } a'4 r4 | }
  \layout { }
}
