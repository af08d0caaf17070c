\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
\layout { \context { \Staff \override TimeSignature.break-visibility = #end-of-line-invisible
  \override KeyCancellation.break-visibility = #all-invisible
  explicitKeySignatureVisibility = #end-of-line-invisible
  explicitClefVisibility = #end-of-line-invisible } }
\relative c'' {
  \numericTimeSignature
  \clef treble \key a \major \time 3/4 \repeat unfold 4 { a4 b cis | } \break
  \clef bass \key bes \major \time 4/4 \repeat unfold 3 { bes,,4 c d es | } \break
  \clef treble \key f \major \time 2/4 \repeat unfold 4 { f''4 g | } \break
  \clef alto \key e \major \time 3/4 \repeat unfold 4 { e,4 fis gis | } \break
  \clef bass \key b \major \time 6/8 \repeat unfold 3 { b,8 cis dis e dis cis | } \break
  \clef treble \key ges \major \time 3/4 \repeat unfold 4 { ges''4 aes bes | } \break
  \clef treble \key cis \major \time 2/4 \repeat unfold 4 { cis4 dis | } \break
  \clef bass \key ces \major \time 3/4 \repeat unfold 4 { ces,,4 des es | } \bar "|."
}
