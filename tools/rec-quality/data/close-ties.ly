\version "2.24.0"
\paper { indent = 0 ragged-right = ##t }
\header { tagline = ##f }
% Ties between heads set close together, too short at their crests for a
% head's width: inside a beam, across two beams, between flagged eighths,
% and in a lower voice and the bass across a barline.
\score {
  \new PianoStaff <<
    \new Staff << \new Voice { \voiceOne \clef treble \time 3/4 \autoBeamOff
        a'8[ gis'8~] gis'8[ cis''16 d''16] b'8~ b'8 |
        e''16~[ e''16 d''8] c''8.[ b'16] g''8[ f''8] |
        e''16[ d''16 c''8] d''8.[ e''16] c''8[ b'8] |
        b'8~ b'8 a'8[ b'8] c''16[ d''16 e''8] | }
      \new Voice { \voiceTwo \autoBeamOff
        e'4 e'4 e'4 |
        f'4 e'4 d'8 g'8~ |
        g'8 e'8 c'4 d'4 |
        f'4 e'4 d'4 | } >>
    \new Staff { \clef bass \time 3/4 \autoBeamOff
        a,16~[ a,16 a,8] c8[ d8] e8[ c8] |
        c8[ e8] g,4 d8 f8~ |
        f8 e8 f8[ g8] a8[ b8] |
        a,16~[ a,16 b,8] c8[ d8] e4 \bar "|." }
  >>
  \layout { }
  \midi { }
}
