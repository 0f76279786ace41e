;;; main.sc: script 0. Its globals are the game's globals; export 0 is the
;;; game object the interpreter starts.
(script# 0)

(public theGame 0)

(global
	quitNow 3
	lastGlobal 99
)

(instance theGame of Game
	(method (play)
		(= curRoomNum 0)
		(= quitNow 0))
)
