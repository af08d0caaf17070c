\version "2.24.0"
\paper { indent = 0 ragged-right = ##t }
\header { tagline = ##f }
% Slashed grace eighths in and over the bass stave's top space, each before
% a chord whose upper head has a natural. The music of
% grace-before-natural-chord-drawn.musicxml, whose page is drawn from that
% file: this source's MIDI plays the grace notes short, as grace notes.
\score {
  \new Staff { \clef bass \key aes \major \time 3/4
    f16[ ees fis ees] \acciaccatura g8 <c f>4 ees4 |
    f16[ ees fis ees] \acciaccatura aes8 <c f>4 ees4 |
    f16[ ees fis ees] \acciaccatura g8 <c f>4 ees4 |
    f16[ ees fis ees] \acciaccatura bes8 <c f>4 ees4 |
    f16[ ees fis ees] \acciaccatura g8 <c f>4 ees4 |
    f16[ ees fis ees] \acciaccatura aes8 <c f>4 ees4 \bar "|." }
  \layout { }
}
