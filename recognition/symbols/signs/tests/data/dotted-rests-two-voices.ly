\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
% Dotted quarter rests of two voices on a staff, moved up or down off
% their place, their dots set further out than a lone rest's; then the
% same rests alone, and an undotted quarter rest before a note.
\relative c'' { \time 9/8 \autoBeamOff
  << { r4. c8.[ d16 e8] f4. } \\ { c,4. r4. g'4. } >> |
  << { d'4. r4. e4. } \\ { r4. f,4. r4. } >> |
  r4. c'4. r4. | r4 r8 c4. d4. | \bar "|."
}
