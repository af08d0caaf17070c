\version "2.24.0"
#(set-global-staff-size 20)
\header { title = "Sixteenths" tagline = ##f }
% Two voices over a grand staff at a small staff size, three 12/8 measures
% to the line: the upper voice opens on a ledger line above the staff with
% sixteenths beamed close together, the first stem and the next head at its
% foot shaped like a flat.
\new PianoStaff <<
  \new Staff << \new Voice { \voiceOne \clef treble \time 12/8 \key bes \major
    a''16[ a''16 f''16 g''16 a''16 bes''16] a''8[ g''8 f''8] ees''8[ ees''8 c''8] bes'4 ees''8 |
    r4 bes''8 ees''4 ees''8 g''4. a''4 a''8 |
    bes''4. g''4. ees''4 c''8 d''8[ d''8 c''8] \bar "|." }
    \new Voice { \voiceTwo
    r4. d'4. ees'4. d'4 a8 | ees'4. g'4 d'8 cis'4.~ cis'4 ees'8~ | ees'4 d'8 ees'4. c'4. bes4. } >>
  \new Staff { \clef bass \time 12/8 \key bes \major
    <d a,>4. ees4. d4 a8 r4. | <g d>4. ees4~ ees8 a4 g8 f4. |
    \once \override TupletBracket.bracket-visibility = ##t \tuplet 2/3 { a8[ bes8] } <a f d>4. c'8[ f8 a8] g8[ bes8 g8] }
>>
