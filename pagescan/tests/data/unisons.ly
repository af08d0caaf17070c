\version "2.24.0"
\paper { ragged-right = ##f }
\header { tagline = ##f }
% Two voices meeting on altered notes: one accidental serves both heads.
\relative c'' {
  \clef treble \time 4/4
  << { fis4 bes cis es } \\ { fis,4 bes cis es } >> |
  << { gis,2 aes } \\ { gis2 aes } >> | \bar "|."
}
