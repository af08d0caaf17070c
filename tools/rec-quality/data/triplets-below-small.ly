\version "2.24.0"
\header { tagline = ##f }
\paper { indent = 0 }
{ \clef treble \key aes \major \time 4/4 \autoBeamOff \override TupletBracket.bracket-visibility = ##f
  g''16 r16 aes''8 \tuplet 3/2 { g''8 r8 f''8 } ees''8[ g''8 ees''8] r8 |
  ees''16 r16 aes''8 \tuplet 3/2 { f''8 r8 g''8 } des''8[ g''8 ees''8] r8 |
  g''8 f''8 \tuplet 3/2 { ees''8 r8 aes''8 } c''8[ g''8 ees''8] r8 |
  aes''16 r16 aes''8 \tuplet 3/2 { g''8 r8 ees''8 } ees''8[ g''8 f''8] r8 |
  g''16 r16 aes''8 \tuplet 3/2 { f''8 r8 f''8 } ees''8[ des''8 ees''8] r8 | }
