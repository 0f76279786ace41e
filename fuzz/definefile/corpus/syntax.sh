(define A 1)
(define 3 X)
