\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Staccatos and tenutos at notes on ledger lines above and below the
% staff, beside their ledger lines and at their stems' ends (the dot or
% line in the space past the staff line the stem stops at), between the
% same notes without marks; accents and marcatos; no dotted note.
{ \clef treble \time 4/4
  a'''4-. c''''-- b'''-. d''''-- | c'4-. a-- b-. g-- | a'''8-. b'''-. c''''-- d''''-- a4-. b-- |
  e'''4-. f'''-- g'''-. a'''-- | e'4 -- d'-. c'-- a-. | c''''2-. a2-- | a'''4 c'''' b''' d'''' | c'4 a b g | \break
  a'''4^. c''''^- b'''_. d''''_- | c'4_. a_- b^. g^- | c''''4-> a-> c''''-^ a-^ | a'''2-. c'2-- \bar "|." }
