\version "2.24.0"
\paper { ragged-right = ##t }
\header { tagline = ##f }
% Tuplet brackets drawn as curves with the number under the crest (over
% the trough), on the heads' side of the notes.
#(define (curved-tuplet-bracket grob)
  (let* ((straight (ly:tuplet-bracket::print grob))
         (x (ly:stencil-extent straight X))
         (y (ly:stencil-extent straight Y))
         (dir (ly:grob-property grob 'direction))
         (x0 (car x)) (x1 (cdr x)) (w (- x1 x0))
         (tip (if (> dir 0) (car y) (cdr y)))
         (line (if (> dir 0) (cdr y) (car y)))
         (crest (+ line (* dir 1.3))))
    (make-path-stencil
      (list 'moveto x0 tip 'curveto (+ x0 (* 0.2 w)) crest (- x1 (* 0.2 w)) crest x1 tip)
      0.16 1 1 #f)))
\layout { \context { \Voice
  \override TupletBracket.bracket-visibility = ##t
  \override TupletBracket.stencil = #curved-tuplet-bracket } }
\relative c'' {
  \time 2/4
  \tupletUp \tuplet 3/2 { c8 d e } \tuplet 3/2 { e d c } | \tuplet 3/2 { d4 e f } |
  \tupletDown \tuplet 3/2 { e,8 f g } \tuplet 3/2 { g f e } | \tuplet 3/2 { f4 e d } | \break
  \tupletUp \tuplet 3/2 { b'8 c d } c4 | \tuplet 3/2 { e4 d c } |
  \tupletDown \tuplet 3/2 { d,8 e f } e4 | \tuplet 3/2 { g4 f e } \bar "|."
}
