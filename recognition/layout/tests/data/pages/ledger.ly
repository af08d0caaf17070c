\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A part that climbs five ledger lines above its stave in runs of
% sixteenths, whose ledger lines fill whole rows across the page's middle.
{ \clef treble \time 4/4
  \repeat unfold 3 { c''4 e'' g'' c''' | \repeat unfold 8 { b''''16 } \repeat unfold 8 { b''''16 } | c''4 e'' g'' c''' | } \break
  \repeat unfold 4 { c''4 e'' g'' c''' | } \bar "|." }
