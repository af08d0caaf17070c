\version "2.24.0"
\header { tagline = ##f }
\paper { indent = 0 }
{ \clef treble \key aes \major \time 6/8 \autoBeamOff
  f''8 bes'4 \once \override TupletBracket.bracket-visibility = ##t \tuplet 2/3 { des''8[ ees''8] } |
  c''4. \once \override TupletBracket.bracket-visibility = ##t \tuplet 2/3 { bes'8[ c''8] } |
  \once \override TupletBracket.bracket-visibility = ##t \tuplet 2/3 { f''8[ g''8] } ees''4. |
  des''8 c''4 \once \override TupletBracket.bracket-visibility = ##t \tuplet 2/3 { g'8[ c''8] } |
  \once \override TupletBracket.bracket-visibility = ##t \tuplet 2/3 { ees''8[ des''8] } \once \override TupletBracket.bracket-visibility = ##t \tuplet 2/3 { bes'8[ aes'8] } |
  f'4. \once \override TupletBracket.bracket-visibility = ##t \tuplet 2/3 { c''8[ des''8] } |
  aes'4. aes'4. | }
