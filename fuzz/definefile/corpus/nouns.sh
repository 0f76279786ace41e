; NOUNS.SH -- Produced by QEL Message Editor 4.100
; This file should only be edited with QO

; the door
(define DOOR   1)
(define WINDOW 2) ; next
(undefine X 3)
