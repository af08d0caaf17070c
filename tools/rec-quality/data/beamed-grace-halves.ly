\version "2.24.0"
\paper { indent = 0 ragged-right = ##t }
\header { tagline = ##f }
% Beamed pairs of grace sixteenths beside half notes and beamed eighths
% and sixteenths. The music of beamed-grace-halves-drawn.musicxml, whose
% page is drawn from that file: this source's MIDI plays the grace notes
% short, as grace notes.
\score {
  \new Staff { \clef treble \key aes \major \time 7/8
    r4 aes'4 \grace { ees''16[ des''16] } c''8 r8 des''8 |
    g'2 \grace { f''16[ ees''16] } des''8[ c''8] bes'8 |
    ees''16[ des''16] c''4 \grace { ees''16[ des''16] } c''8 aes'4 bes'8 |
    f'2 g'8[ aes'8] \grace { c''16[ bes'16] } aes'8 |
    c''4 \grace { g''16[ f''16] } ees''8 r8 des''4 c''8 |
    aes'2 \grace { ees''16[ des''16] } c''8 bes'16[ aes'16] g'8 \bar "|." }
  \layout { }
}
