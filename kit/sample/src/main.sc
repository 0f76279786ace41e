;;; The sample game, script 0: one room with a picture and a walker.
;;; Export 0 is the game object the interpreter starts.
(script# 0)

(public sampleGame 0)

(global
	quitNow 3
	lastGlobal 99
)

(instance sampleGame of Game
	(method (play)
		(= curRoomNum 100)
		(DrawPic 100)
		(Animate 0 0)
		(DrawCel 100 0 0 150 104 -1)
		(= quitNow 1))
)
